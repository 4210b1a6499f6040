#include "CloseRule.h"
#include "RunInBackground.h"
#include "ShellServices.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace vantu::shell;

class ShellTests : public QObject
{
    Q_OBJECT

private slots:
    void setRunInBackgroundValidatesItsArgument_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("flagAfter");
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
        const QString error = services.invokeSetRunInBackground(arguments);
        QTEST(error.isEmpty(), "accepted");
        QTEST(flag.get(), "flagAfter");
    }

    void closeDecision_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<int>("outcome");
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
        RunInBackground flag;
        ShellServices services(flag);
        QWindow window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        services.setWindow(&window);
        CloseRule rule(window, flag, /*trayAvailable=*/true);
        QSignalSpy accepted(&rule, &CloseRule::closeAccepted);

        services.requestClose();
        QVERIFY(!window.isVisible());
        QCOMPARE(accepted.count(), 0);

        services.showMainWindow();
        QVERIFY(window.isVisible());

        QVERIFY(services.invokeSetRunInBackground({{"value", false}}).isEmpty());
        services.requestClose();
        QCOMPARE(accepted.count(), 1);
    }

    void unknownOptionsAreIgnored_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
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
        arguments.replaceInStrings(QStringLiteral("SHOT"), home.filePath(QStringLiteral("shot.png")));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        program.setProcessEnvironment(env);
        program.start(qEnvironmentVariable("VANTU_CHAT_BINARY"), arguments);
        QVERIFY(program.waitForFinished(60000));
        const QString stdoutText = QString::fromUtf8(program.readAllStandardOutput());
        const QString stderrText = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, qPrintable(stderrText));
        QFETCH(QString, out);
        QFETCH(QString, err);
        QVERIFY2(stdoutText.contains(out), qPrintable(stdoutText));
        QVERIFY2(stderrText.contains(err), qPrintable(stderrText));
    }
};

QTEST_MAIN(ShellTests)
#include "tst_shell.moc"
