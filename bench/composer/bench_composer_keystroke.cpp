// Keystroke to painted character in the composer's editor holding a 2,000-character message with
// 20 mention chips: the time from a key press reaching the window to the next frame it shows,
// over many keystrokes typed at the end of the text; median, 95th percentile and slowest.
// Run it on a release build for figures that mean something (bench/composer/run-bench.sh).
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// Links the static QML plugins so the Vantu.Composer import in the inline component can resolve.
Q_IMPORT_QML_PLUGIN(Vantu_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_EmojiPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_ComposerPlugin)

namespace {

constexpr int CHIPS = 20;
constexpr int MESSAGE_CHARS = 2000;
constexpr int SAMPLES = 300;
// Caps each wait for a frame. A keystroke that never leads to a swap is recorded as about 2,000 ms
// instead of hanging the run.
constexpr int FRAME_WAIT_MS = 2000;

QString userId(int index)
{
    // Ids differ only in their last twelve digits, the zero-padded index: index 3 ends in
    // 000000000003.
    return QStringLiteral("0b7f2a4e-0000-4000-8000-%1").arg(index, 12, 10, QLatin1Char('0'));
}

QString membersQml()
{
    // Builds a QML array literal with one member per chip, so every @{id} in the message has a
    // matching member.
    QStringList members;
    for (int i = 0; i < CHIPS; ++i)
        members.append(QStringLiteral("{ user_id: \"%1\", full_name: \"Person %2\" }").arg(userId(i)).arg(i));
    return QLatin1Char('[') + members.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Words with one chip after every stretch, until the shown text is about 2,000 characters.
QString message()
{
    QString text;
    int chip = 0;
    while (text.size() < MESSAGE_CHARS) {
        text += QStringLiteral("the quick brown fox jumps over the lazy dog and keeps on running ");
        // Chips go in once the text passes chip × 100 characters (2000 / 20), so they fall about
        // every hundred characters. The size counted includes chip markup already added.
        if (chip < CHIPS && text.size() > chip * (MESSAGE_CHARS / CHIPS))
            text += QStringLiteral("@{%1} ").arg(userId(chip++));
    }
    return text;
}

double percentile(std::vector<double> values, double share)
{
    // The values are taken by copy, so the caller's vector stays unsorted. The index is clamped to
    // the last element; share 0.95 of 300 samples picks index 285.
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(share * double(values.size())));
    return values[index];
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(view.engine());
    component.setData(
        QStringLiteral("import QtQuick\nimport Vantu.Composer\nRichTextEditor { width: 600; members: %1 }")
            .arg(membersQml())
            .toUtf8(),
        QUrl(QStringLiteral("qrc:/bench/Editor.qml")));
    auto *editor = qobject_cast<QQuickItem *>(component.create());
    if (!editor) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    editor->setParent(&view);
    editor->setParentItem(view.contentItem());
    view.resize(640, 260);
    view.show();
    editor->setProperty("text", message());
    // Focusing the inner editor and putting the cursor at its length makes every keystroke type at
    // the end of the text.
    auto *edit = editor->findChild<QQuickItem *>(QStringLiteral("messageEditor"));
    edit->forceActiveFocus();
    edit->setProperty("cursorPosition", edit->property("length"));

    std::vector<double> samples;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Each wait ends on whichever comes first, the next frame swap or the timeout.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    // Settle the first frames before measuring.
    timeout.start(FRAME_WAIT_MS);
    loop.exec();
    for (int i = 0; i < SAMPLES; ++i) {
        // Cycles through ten letters and a space. i = 10 gives the space and Key_Space; a letter
        // maps to Key_A plus its offset from 'a'.
        const QChar c = QLatin1Char("abcdefghij "[i % 11]);
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A + (c.unicode() - 'a'),
                        Qt::NoModifier, QString(c));
        // sendEvent delivers synchronously, so the timer covers the key handling and then the wait
        // for the next frame.
        QGuiApplication::sendEvent(&view, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QGuiApplication::sendEvent(&view, &release);
        timeout.start(FRAME_WAIT_MS);
        loop.exec();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const QString markdown = editor->property("text").toString();
    std::printf("composer keystroke to frame, %d characters, %d chips, %d keystrokes\n", int(message().size()),
                int(markdown.count(QStringLiteral("@{"))), SAMPLES);
    std::printf("  median %.2f ms, p95 %.2f ms, slowest %.2f ms\n", percentile(samples, 0.5), percentile(samples, 0.95),
                *std::max_element(samples.begin(), samples.end()));
    std::printf("figure composer.keystroke.p95 %.2f ms (goal: < 16 ms)\n", percentile(samples, 0.95));
    return 0;
}
