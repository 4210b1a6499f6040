// libFuzzer target: arbitrary bytes as a message read into the composer's document. Nothing may crash,
// and what the writer makes of the document must read back into a document it writes the same way.

#include "FuzzRequire.h"
#include "compose/MessageFormat.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>

using namespace vantu::compose;

namespace {

const MentionLabels LABELS{{QStringLiteral("0b9e3c1a-52f4-4c1e-9d77-2a6f1d0c8e31"), QStringLiteral("Ann Lee")},
                           {QStringLiteral("7f2d4e6a-1b3c-4d5e-8f90-a1b2c3d4e5f6"), QStringLiteral("Ben")}};

// Documents lay out text with fonts, which need the application object.
void ensureApplication()
{
    if (QGuiApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_message_format";
    static char *argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    const QString markdown = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    QTextDocument document;
    readMessage(markdown, &document, LABELS);
    const QString written = writeMessage(document);

    QTextDocument again;
    readMessage(written, &again, LABELS);
    require(writeMessage(again) == written);
    return 0;
}
