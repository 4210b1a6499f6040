/*
 * Tests the desktop shell: the run-in-background setting's argument checks, tray notifications,
 * the rule that turns a close into hide, minimise or quit, resizing a window from its frame edges,
 * zoom scaling of the QML main window, the built program's handling of unknown command-line
 * options, and quitting with Ctrl+Q. Most tests build their own RunInBackground, ShellServices,
 * CloseRule or TrayHost and drive them directly. The whole ShellApp is started lazily once by
 * startShell and shared by the zoom test and ctrlQQuits, so ctrlQQuits must stay last.
 * initTestCase has to run before any shell start, as it sets standard-path test mode and the API
 * address the shell reads.
 */
#include "CloseRule.h"
#include "FrameResizer.h"
#include "RunInBackground.h"
#include "ShellApp.h"
#include "ShellServices.h"
#include "TrayHost.h"

#include "config/LocalStorage.h"
#include "config/StorageKeys.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

#include "QmlModules.h"

using namespace vantu::shell;

namespace {

// Counts the presses that reach the window itself.
class PressCountingWindow : public QWindow
{
public:
    // Only presses the window's own handler sees; the frame test checks it stays 0 when the
    // resizer takes an edge press and becomes 1 when a press on a maximised window gets through.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// A shown window with the shell's services around it.
struct ServicedWindow
{
    RunInBackground flag;
    // Declared after flag because services is built holding it, so member order sets construction
    // order.
    ShellServices services{flag};
    QWindow window;

    // Returns false if the window is not exposed in QTest's default wait, so the caller's QVERIFY
    // fails before anything is handed to services.
    bool show()
    {
        window.resize(400, 300);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        // Services get the window only once it is on screen, so later close and show requests act
        // on a visible window.
        services.setWindow(&window);
        return true;
    }
};

// Null when no top-level window is named "main" or when that window is not a QQuickWindow, since
// qobject_cast then yields null.
QQuickWindow *mainWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->objectName() == QLatin1String("main"))
            return qobject_cast<QQuickWindow *>(window);
    return nullptr;
}

// The height the title bar takes up on screen.
qreal titleBarHeightOnScreen(QQuickWindow *window)
{
    auto *bar = window->findChild<QQuickItem *>(QStringLiteral("titleBar"));
    // The scene rectangle includes every ancestor's scale, so a 36-unit bar at zoom 1.4 measures
    // 50.4; -1 when the bar is missing, so a QTRY_COMPARE cannot match by accident.
    return bar ? bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height())).height() : -1;
}

QQuickItem *overlayOf(QQuickWindow *window)
{
    // Matches by class name among the content item's direct children only and returns the first
    // such child.
    for (QQuickItem *child : window->contentItem()->childItems())
        if (child->inherits("QQuickOverlay"))
            return child;
    return nullptr;
}

} // namespace

class ShellTests : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellApp> m_shell;

    // The whole program in this process, started once, with a stored zoom of 140 %.
    QQuickWindow *startShell()
    {
        // Only the first call stores the zoom and starts the program; a later call just finds the
        // window again, so a zoom changed by an earlier test is kept.
        if (!m_shell) {
            // Stored before ShellApp is constructed, so its start reads a zoom of 1.4.
            vantu::config::LocalStorage().setItem(QString::fromLatin1(vantu::config::keys::CHAT_ZOOM),
                                                  QStringLiteral("1.4"));
            m_shell = std::make_unique<ShellApp>(ShellApp::Options{});
            if (!m_shell->start())
                return nullptr;
        }
        QQuickWindow *window = mainWindow();
        // A null window is passed through as null, and so is one that never gets exposed, failing
        // the caller's QVERIFY.
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }

private slots:
    void initTestCase()
    {
        // Makes QStandardPaths hand out test locations for writable paths instead of the user's
        // own.
        QStandardPaths::setTestModeEnabled(true);
        // Nothing listens there: a signed-out start's one request fails at once.
        qputenv("VANTU_API_BASE_URL", "http://127.0.0.1:9");
    }

    // Destroys the shared shell, if one was started, after the last test.
    void cleanupTestCase() { m_shell.reset(); }

    void setRunInBackgroundValidatesItsArgument_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("flagAfter");
        // Only a bool under "value" is accepted; every rejected row expects the flag still true,
        // the value a fresh RunInBackground starts with here, even for the text "false", the
        // number 0 or a null.
        QTest::newRow("false") << QVariantMap{{"value", false}} << true << false;
        QTest::newRow("true") << QVariantMap{{"value", true}} << true << true;
        QTest::newRow("missing") << QVariantMap{} << false << true;
        QTest::newRow("wrong name") << QVariantMap{{"enabled", false}} << false << true;
        QTest::newRow("text") << QVariantMap{{"value", QStringLiteral("false")}} << false << true;
        QTest::newRow("number") << QVariantMap{{"value", 0}} << false << true;
        QTest::newRow("null") << QVariantMap{{"value", QVariant()}} << false << true;
    }

    void setRunInBackgroundValidatesItsArgument()
    {
        QFETCH(QVariantMap, arguments);
        RunInBackground flag;
        ShellServices services(flag);
        // The returned text is the error; an empty string means the call was accepted.
        const QString error = services.invokeSetRunInBackground(arguments);
        QTEST(error.isEmpty(), "accepted");
        QTEST(flag.get(), "flagAfter");
    }

    // Where notifications go to the tray's balloon, the notification reaches it whole; a host
    // still without a tray drops it quietly.
    void notificationThroughTheTray()
    {
        RunInBackground flag;
        ShellServices services(flag);
        services.setNotificationsThroughTray(true);
        // Each emission carries title, body and extra map in that order, checked one by one below.
        QSignalSpy balloons(&services, &ShellServices::trayMessageRequested);
        const QVariantMap extra{{"channelId", "c1"}};
        services.showNotification("Maya Chen · #random", "Lunch at noon?", extra);
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons.at(0).at(0).toString(), QString("Maya Chen · #random"));
        QCOMPARE(balloons.at(0).at(1).toString(), QString("Lunch at noon?"));
        QCOMPARE(balloons.at(0).at(2).toMap(), extra);

        // A probe that never finds a tray and polls once a minute: showMessage must return without
        // effect and the host still reports no tray.
        TrayHost host([] { return false; }, 60000);
        host.showMessage("title", "body", extra);
        QVERIFY(!host.hasTray());
    }

    void closeDecision_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<int>("outcome");
        // Only background with a tray hides; background without one minimises; a foreground close
        // quits with or without a tray.
        QTest::newRow("background with tray hides") << true << true << int(CloseRule::Outcome::Hide);
        QTest::newRow("background without tray minimises") << true << false << int(CloseRule::Outcome::Minimize);
        QTest::newRow("foreground quits") << false << true << int(CloseRule::Outcome::Quit);
        QTest::newRow("foreground without tray quits") << false << false << int(CloseRule::Outcome::Quit);
    }

    void closeDecision()
    {
        QFETCH(bool, background);
        QFETCH(bool, tray);
        QTEST(int(CloseRule::decide(background, tray)), "outcome");
    }

    void closeOnARealWindow()
    {
        ServicedWindow shown;
        QVERIFY(shown.show());
        // References into shown, bound in declaration order: flag, services, window.
        auto &[flag, services, window] = shown;
        CloseRule rule(window, flag, /*trayAvailable=*/true);
        QSignalSpy accepted(&rule, &CloseRule::closeAccepted);

        // With the flag at its default true and a tray, the close only hides, so closeAccepted is
        // not emitted.
        services.requestClose();
        QVERIFY(!window.isVisible());
        QCOMPARE(accepted.count(), 0);

        services.showMainWindow();
        QVERIFY(window.isVisible());

        // Switching background off makes the next close the quitting kind, which emits
        // closeAccepted once.
        QVERIFY(services.invokeSetRunInBackground({{"value", false}}).isEmpty());
        services.requestClose();
        QCOMPARE(accepted.count(), 1);
    }

    void lateTrayTurnsMinimisingIntoHiding()
    {
        bool trayThere = false;
        // The probe reads trayThere by reference every 10 ms, so setting it true below raises
        // trayAppeared well within the QTRY timeout.
        TrayHost host([&trayThere] { return trayThere; }, /*pollMs=*/10);
        QSignalSpy appeared(&host, &TrayHost::trayAppeared);
        ServicedWindow shown;
        QVERIFY(shown.show());
        auto &[flag, services, window] = shown;
        // The rule starts with the host's current answer, false here; the connection below updates
        // it once the tray shows up.
        CloseRule rule(window, flag, host.hasTray());
        connect(&host, &TrayHost::trayAppeared, &rule, [&rule] { rule.setTrayAvailable(true); });

        services.requestClose();
        QVERIFY(window.isVisible());
        // Minimising can land after the call returns, hence the retrying check.
        QTRY_VERIFY(window.windowStates() & Qt::WindowMinimized);

        trayThere = true;
        QTRY_COMPARE(appeared.count(), 1);
        QVERIFY(host.hasTray());
        services.showMainWindow();
        services.requestClose();
        // Background on and a tray now present, so the same close hides instead of minimising.
        QVERIFY(!window.isVisible());
    }

    void frameGrabZone_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("edges");
        // Edge flags are kept as ints so combinations like top|left fit an int column.
        const int none = 0, l = Qt::LeftEdge, r = Qt::RightEdge, t = Qt::TopEdge, b = Qt::BottomEdge;
        // For 1000x800 the rows put the grab band five pixels deep: y=4 and y=795 are in, x=5 is
        // out; near a corner the band reaches further along the edge, so (0,12) is top-left while
        // (20,0) is only top; points outside the size give no edge.
        QTest::newRow("inside") << QPoint(500, 400) << none;
        QTest::newRow("left") << QPoint(0, 400) << l;
        QTest::newRow("right") << QPoint(999, 400) << r;
        QTest::newRow("top") << QPoint(500, 4) << t;
        QTest::newRow("bottom") << QPoint(500, 795) << b;
        QTest::newRow("just inside the zone") << QPoint(5, 400) << none;
        QTest::newRow("top left") << QPoint(1, 1) << (t | l);
        QTest::newRow("bottom right") << QPoint(998, 798) << (b | r);
        QTest::newRow("corner reaches along the edge") << QPoint(0, 12) << (t | l);
        QTest::newRow("past the corner reach") << QPoint(20, 0) << t;
        QTest::newRow("outside") << QPoint(-1, 400) << none;
    }

    void frameGrabZone()
    {
        QFETCH(QPoint, pos);
        QTEST(int(FrameResizer::edgesAt(pos, QSize(1000, 800))), "edges");
    }

    void frameResizesFromItsEdges()
    {
        PressCountingWindow window;
        window.setGeometry(100, 100, 600, 400);
        window.setMinimumSize(QSize(500, 300));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QList<Qt::Edges> systemResizes;
        // A window system that cannot resize: the frame drags the edge itself.
        FrameResizer resizer(window, [&](Qt::Edges edges) {
            systemResizes << edges;
            return false;
        });

        // x=598 lies inside the right band of a 600-wide window, so the cursor turns into the
        // horizontal resize shape.
        QTest::mouseMove(&window, QPoint(598, 200));
        QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
        QTest::mouseMove(&window, QPoint(300, 200));
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);

        // The edge press goes to the system callback first, with the right edge alone, and never
        // reaches the window's handler.
        QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(598, 200));
        QCOMPARE(systemResizes, QList<Qt::Edges>{Qt::RightEdge});
        QCOMPARE(window.presses, 0);
        QTest::mouseMove(&window, QPoint(548, 260));
        // Moving from 598 to 548 takes 50 off the right edge: width 600-50 = 550, left at 100
        // unchanged.
        QTRY_COMPARE(window.geometry(), QRect(100, 100, 550, 400));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(548, 260));

        // Dragging the left edge far right stops at the minimum width, the right edge staying put.
        QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(1, 200));
        QTest::mouseMove(&window, QPoint(400, 200));
        // Dragging the left edge 399 to the right would leave width 151, under the 500 minimum, so
        // width stops at 500 and left becomes 100+550-500 = 150, keeping the right edge at 650.
        QTRY_COMPARE(window.geometry(), QRect(150, 100, 500, 400));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(400, 200));

        window.showMaximized();
        QTRY_VERIFY(window.windowStates() & Qt::WindowMaximized);
        systemResizes.clear();
        // A maximised window offers no edge grab: the system is not asked and the press reaches
        // the window, raising presses to 1.
        QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(1, 200));
        QVERIFY(systemResizes.isEmpty());
        QCOMPARE(window.presses, 1);
    }

    void zoomScalesTheWholeWindow()
    {
        QQuickWindow *window = startShell();
        QVERIFY(window);
        // The 36-unit title bar times the stored zoom 1.4 gives 50.4; Ctrl+Minus steps the zoom
        // down to 1.3, giving 46.8.
        QTRY_COMPARE(titleBarHeightOnScreen(window), 36 * 1.4);
        QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
        QTRY_COMPARE(titleBarHeightOnScreen(window), 36 * 1.3);

        // Menus and dialogs live in the overlay, which follows the zoom and still covers the window.
        QQuickItem *overlay = overlayOf(window);
        QVERIFY(overlay);
        // The overlay carries the same scale, and its scaled rectangle still equals the window
        // size, so its own size is the window size divided by 1.3.
        QCOMPARE(overlay->scale(), 1.3);
        const QRectF covered = overlay->mapRectToScene(QRectF(0, 0, overlay->width(), overlay->height()));
        QCOMPARE(covered.size(), QSizeF(window->size()));
    }

    void unknownOptionsAreIgnored_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // Each row mixes an unknown option with known ones: the known one must still act, and an
        // unknown option's name is expected on stderr.
        QTest::newRow("version") << QStringList{"--no-such-option", "--version"} << "0.5.1"
                                 << "no-such-option";
        QTest::newRow("help") << QStringList{"--help", "-z"} << "--screenshot"
                              << "";
        QTest::newRow("start") << QStringList{"--no-such-option", "--screenshot", "SHOT", "--screenshot-delay", "0"}
                               << ""
                               << "screenshot saved";
    }

    void unknownOptionsAreIgnored()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The SHOT placeholder becomes a path in the temporary directory, so the screenshot is
        // written there.
        arguments.replaceInStrings(QStringLiteral("SHOT"), home.filePath(QStringLiteral("shot.png")));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME and the XDG directories point into the temporary directory, so whatever the child
        // process stores stays out of the user's files.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        program.setProcessEnvironment(env);
        // The binary comes from VANTU_CHAT_BINARY; if it cannot start, waitForFinished returns
        // false and the test fails there.
        program.start(qEnvironmentVariable("VANTU_CHAT_BINARY"), arguments);
        QVERIFY(program.waitForFinished(60000));
        const QString stdoutText = QString::fromUtf8(program.readAllStandardOutput());
        const QString stderrText = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // On a nonzero exit code the child's stderr becomes the failure message.
        QVERIFY2(program.exitCode() == 0, qPrintable(stderrText));
        QFETCH(QString, out);
        QFETCH(QString, err);
        // An empty expected text is contained in any output, so rows with "" check nothing on that
        // stream.
        QVERIFY2(stdoutText.contains(out), qPrintable(stdoutText));
        QVERIFY2(stderrText.contains(err), qPrintable(stderrText));
    }

    // Last: once the program has been told to quit, no further event loop runs in this process.
    void ctrlQQuits()
    {
        QQuickWindow *window = startShell();
        QVERIFY(window);
        QEventLoop loop;
        // Queued with a zero delay so the key press is delivered while loop.exec below is running.
        QTimer::singleShot(0, window, [window] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); });
        // Only a guard against hanging when the key does nothing.
        QTimer::singleShot(20000, &loop, [&loop] { loop.exit(99); });
        // Ctrl+Q is expected to end this loop with code 0; 99 means only the guard timer ended it.
        QCOMPARE(loop.exec(), 0);
    }
};

// Starts the tests inside a GUI application, needed for the real windows above.
QTEST_MAIN(ShellTests)
#include "tst_shell.moc"
