#include "CloseRule.h"
#include "RunInBackground.h"
#include "ShellServices.h"

#include <QSignalSpy>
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
};

QTEST_MAIN(ShellTests)
#include "tst_shell.moc"
