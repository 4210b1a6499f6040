// libFuzzer target: arbitrary bytes as a message body, rendered and loaded into a text document the
// way a message row shows it. Nothing may crash; every tag in the output is one the renderer writes
// (so no raw HTML got through), and every link address the document ends up with is relative, has
// an allowed scheme, or is a mention chip's.

#include "FuzzRequire.h"
#include "render/LinkAddress.h"
#include "render/MessageBody.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QTextBlock>
#include <QTextDocument>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vantu::render;

namespace {

constexpr std::array<QLatin1StringView, 17> RENDERER_TAGS{
    QLatin1StringView("a"),     QLatin1StringView("b"),  QLatin1StringView("br"),   QLatin1StringView("code"),
    QLatin1StringView("hr"),    QLatin1StringView("i"),  QLatin1StringView("li"),   QLatin1StringView("ol"),
    QLatin1StringView("p"),     QLatin1StringView("s"),  QLatin1StringView("span"), QLatin1StringView("sup"),
    QLatin1StringView("table"), QLatin1StringView("td"), QLatin1StringView("th"),   QLatin1StringView("tr"),
    QLatin1StringView("ul")};

bool isRendererTag(QStringView html, qsizetype open)
{
    qsizetype start = open + 1;
    if (start < html.size() && html[start] == u'/')
        ++start;
    qsizetype end = start;
    while (end < html.size() && html[end].isLetter())
        ++end;
    const QStringView name = html.sliced(start, end - start);
    return std::any_of(RENDERER_TAGS.begin(), RENDERER_TAGS.end(), [&](QLatin1StringView tag) { return name == tag; });
}

bool isMentionAddress(const QString &href)
{
    const QString prefix = QString(MENTION_LINK_SCHEME) + u':';
    if (!href.startsWith(prefix) || href.size() != prefix.size() + 36)
        return false;
    return std::all_of(href.begin() + prefix.size(), href.end(),
                       [](QChar c) { return c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

const MentionDirectory &members()
{
    static const MentionDirectory directory = MentionDirectory::fromMembers(QJsonArray{
        QJsonObject{{"user_id", "3f0c8a52-7d1e-4b6a-9c2f-5e8d1a0b7c34"},
                    {"full_name", "Maya <b>Lin</b>"},
                    {"email", "maya@acme.example"}},
        QJsonObject{{"user_id", "a1b2c3d4-e5f6-4789-abcd-ef0123456789"}, {"email", "jonas@acme.example"}},
    });
    return directory;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A text document needs the fonts of a GUI application; no window is ever shown.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "fuzz_message_body";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!QGuiApplication::instance())
        LLVMFuzzerInitialize(nullptr, nullptr);
    const QString markdown = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const BodyStyle style{Qt::black, Qt::gray, Qt::lightGray, Qt::blue, Qt::darkBlue};
    const QString html = renderMessageBody(markdown, members(), style);

    for (qsizetype open = html.indexOf(u'<'); open >= 0; open = html.indexOf(u'<', open + 1))
        require(isRendererTag(html, open));

    QTextDocument document;
    document.setHtml(html);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty())
                require(isMentionAddress(href) || allowedBodyAddress(href) == href);
        }
    }
    return 0;
}
