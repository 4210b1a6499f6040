// The shell's open-address operation hands the system only what the link rule allows, whoever asks.
#include "RunInBackground.h"
#include "ShellServices.h"

#include <QDesktopServices>
#include <QTest>

using namespace vantu;

namespace {
// Every scheme a row uses, so what reaches "the system" is recorded instead of launched.
const QStringList SCHEMES{QStringLiteral("http"),       QStringLiteral("https"), QStringLiteral("mailto"),
                          QStringLiteral("tel"),        QStringLiteral("file"),  QStringLiteral("smb"),
                          QStringLiteral("javascript"), QStringLiteral("data"),  QStringLiteral("vbscript")};
} // namespace

// Records instead of launching: once registered for a scheme, any system open of that scheme calls
// the open slot, which appends the address to opened.
class SystemHandler : public QObject
{
    Q_OBJECT
public:
    // Cleared before each row, so its size counts how many addresses the shell passed on for that
    // row alone.
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

class OpenAddressTests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The handler is registered by slot name as a string, so open must stay a slot under
        // exactly that name.
        for (const QString &scheme : SCHEMES)
            QDesktopServices::setUrlHandler(scheme, &m_system, "open");
    }
    void cleanupTestCase()
    {
        // Drops every registration before the test object, and with it m_system, is destroyed.
        for (const QString &scheme : SCHEMES)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    // Only the four plain http, https, mailto and tel rows are allowed. Every other row is
    // expected to be refused: disguised schemes, file and network paths, relative addresses, http
    // without a host, a mailto with an attach parameter, and the empty address.
    void onlyTheLinkRulesAddressesReachTheSystem_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.com/a?b=c#d" << true;
        QTest::newRow("http") << "http://example.com" << true;
        QTest::newRow("mailto") << "mailto:team@example.com?subject=Hi" << true;
        QTest::newRow("tel") << "tel:+4930123456" << true;
        QTest::newRow("scheme in mixed case") << "JaVaScRiPt:alert(1)" << false;
        QTest::newRow("tab inside the scheme") << "jav\tascript:alert(1)" << false;
        QTest::newRow("newline inside the scheme") << "java\nscript:alert(1)" << false;
        QTest::newRow("vbscript") << "vbscript:msgbox(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("smb") << "smb://host/share" << false;
        QTest::newRow("unc path") << "\\\\host\\share" << false;
        QTest::newRow("data") << "data:text/html,<script>alert(1)</script>" << false;
        QTest::newRow("relative") << "chat/123" << false;
        QTest::newRow("protocol-relative") << "//evil.example/x" << false;
        QTest::newRow("http without host") << "http:evil" << false;
        // A mailto address is allowed in general, so this row shows that the rule looks past the
        // scheme into the query.
        QTest::newRow("mailto with an attachment") << "mailto:a@example.com?attach=/home/u/.ssh/id_rsa" << false;
        QTest::newRow("empty") << "" << false;
    }

    void onlyTheLinkRulesAddressesReachTheSystem()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        shell::RunInBackground flag;
        shell::ShellServices services(flag);
        m_system.opened.clear();
        // The returned flag and the recorded count must agree: true means exactly one address
        // reached the handler, false means none did.
        QCOMPARE(services.openUrl(QUrl(address)), opened);
        QCOMPARE(m_system.opened.size(), opened ? 1 : 0);
    }

private:
    SystemHandler m_system;
};

QTEST_MAIN(OpenAddressTests)
#include "tst_open_address.moc"
