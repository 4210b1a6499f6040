// Keystroke to painted character in the slate editor holding 5,000 lines while three other
// clients' cursors move: before each key press every remote cursor moves to another line (an
// awareness update, as the socket delivers it), then the time from the key press reaching the
// window to the next frame it shows is taken; median, 95th percentile and slowest.
// Run it on a release build for figures that mean something (bench/slates/run-bench.sh).
#include "slate/SlateEditorSession.h"

#include <Crdt.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickView>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Vantu_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_SlatesPlugin)

namespace crdt = vantu::crdt;

namespace {

constexpr int LINES = 5000;
constexpr int REMOTE_CURSORS = 3;
constexpr int SAMPLES = 300;
constexpr int FRAME_WAIT_MS = 2000;
const char REMOTE[] = "socket";

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(share * double(values.size())));
    return values[index];
}

std::string slateText()
{
    std::string text;
    for (int line = 0; line < LINES; ++line)
        text += "    value_" + std::to_string(line) + " = compute(value_" + std::to_string(line / 2) + ", 42);\n";
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);

    // The slate as another client wrote it, and three clients whose cursors move.
    crdt::Doc writer(100);
    writer.getText("content").insert(0, std::string_view(slateText()));
    crdt::Doc doc(1);
    doc.applyUpdate(writer.encodeStateAsUpdate(), REMOTE);
    crdt::Awareness awareness(1);
    std::vector<std::unique_ptr<crdt::Awareness>> others;
    for (int i = 0; i < REMOTE_CURSORS; ++i)
        others.push_back(std::make_unique<crdt::Awareness>(uint64_t(200 + i)));

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport Vantu.Slates\nSlateEditor { width: 900; height: 700 }",
                      QUrl(QStringLiteral("qrc:/bench/SlateBench.qml")));
    auto *editor = qobject_cast<QQuickItem *>(component.create());
    if (!editor) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    editor->setParent(&view);
    editor->setParentItem(view.contentItem());
    view.resize(900, 700);
    view.show();
    auto *session = editor->property("session").value<vantu::slate::SlateEditorSession *>();
    auto *edit = editor->findChild<QQuickItem *>(QStringLiteral("slateText"));
    if (!session || !edit) {
        std::fprintf(stderr, "the editor has no session or text item\n");
        return 1;
    }
    session->useLocalDocument(&doc, &awareness);
    edit->forceActiveFocus();
    // Typing in the middle of the slate, so the text and two of the cursors lie after the caret.
    const int caretLine = LINES / 2;
    const int caret = int(writer.getText("content").toU16String().find(u"value_2500"));
    edit->setProperty("cursorPosition", caret);

    crdt::Text text = writer.getText("content");
    const auto moveCursors = [&](int step) {
        for (int i = 0; i < REMOTE_CURSORS; ++i) {
            const uint64_t at = uint64_t((caretLine + (i - 1) * 7 + step % 5) * 40 + i * 3);
            others[size_t(i)]->setLocalState(crdt::JsonValue::object(
                {{"cursor", crdt::JsonValue::object({{"anchor", text.relativePosition(at).toJsonValue()},
                                                     {"head", text.relativePosition(at + 12).toJsonValue()}})},
                 {"user", crdt::JsonValue::object({{"name", crdt::JsonValue::string("Peer " + std::to_string(i))},
                                                   {"color", crdt::JsonValue::string("#ee6352")}})}}));
            awareness.applyUpdate(others[size_t(i)]->encodeUpdate({uint64_t(200 + i)}), REMOTE);
        }
    };

    std::vector<double> samples;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    moveCursors(0);
    timeout.start(FRAME_WAIT_MS);
    loop.exec(); // settle the first frames
    for (int i = 0; i < SAMPLES; ++i) {
        moveCursors(i + 1);
        const QChar c = QLatin1Char("abcdefghij "[i % 11]);
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A + (c.unicode() - 'a'),
                        Qt::NoModifier, QString(c));
        QGuiApplication::sendEvent(&view, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QGuiApplication::sendEvent(&view, &release);
        timeout.start(FRAME_WAIT_MS);
        loop.exec();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const int typed = int(doc.getText("content").length() - text.length());
    std::printf("slate keystroke to frame, %d lines, %d remote cursors moving, %d keystrokes (%d reached the "
                "shared text)\n",
                LINES, session->remoteCursors()->rowCount(), SAMPLES, typed);
    std::printf("  median %.2f ms, p95 %.2f ms, slowest %.2f ms\n", percentile(samples, 0.5), percentile(samples, 0.95),
                *std::max_element(samples.begin(), samples.end()));
    std::printf("figure slate.keystroke.p95 %.2f ms (goal: < 16 ms)\n", percentile(samples, 0.95));
    return 0;
}
