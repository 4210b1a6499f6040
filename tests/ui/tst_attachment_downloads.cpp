// Saving attachments: the file a download writes (never replacing one, staying in the folder), and
// the session's downloads against the server: started by the attachment viewer, which is gone
// before the answer comes, they still finish and are told by the long-lived notices, also after
// the access token has expired; a refused download leaves no file behind.
#include "ApiClient.h"
#include "AppContext.h"
#include "ClientStack.h"
#include "ServerFixture.h"
#include "ToastHost.h"
#include "ViewSettings.h"

#include "api/RequestLayer.h"
#include "app/AttachmentDownloads.h"
#include "app/ClientCore.h"
#include "app/DownloadFiles.h"
#include "app/UserSession.h"
#include "config/LocalStorage.h"
#include "config/Router.h"
#include "session/TokenStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "QmlModules.h"

using namespace vantu;
using vantu::app::createDownloadFile;
using vantu::app::downloadTarget;

namespace {
// Upper bound for each QTRY wait; a wait ends as soon as its condition holds.
constexpr int WAIT_MS = 20000;
// Long enough that the viewer is gone well before the server answers.
constexpr int ANSWER_DELAY_MS = 600;
// 18 bytes repeated 4000 times gives 72000 bytes. After saving, the file is compared with this in
// full, so every byte must arrive.
const QByteArray REPORT_BYTES = QByteArray("quarterly figures\n").repeated(4000);
} // namespace

// The first three slots test the file-naming and file-creation helpers and use no server. The rest
// share the server, a signed-in client and view settings prepared once in initTestCase.
class AttachmentDownloadsTest : public QObject
{
    Q_OBJECT

private slots:
    void downloadStaysInTheFolder_data();
    void downloadStaysInTheFolder();
    void downloadNeverReplacesAFile();

    void initTestCase();
    void downloadOutlivesTheViewThatStartedIt_data();
    void downloadOutlivesTheViewThatStartedIt();
    void cleanupTestCase();

private:
    // Holds the organization, channel, message and attachment created in initTestCase, and takes
    // the fault rules each row sets.
    testing::ServerFixture m_server;
    std::unique_ptr<testing::ApiClient> m_api;
    testing::TestUser m_owner;
    QVariantMap m_attachment;
    std::unique_ptr<testing::ClientStack> m_device;
    // The signed-in client whose session owns the downloads; reset in cleanupTestCase.
    std::unique_ptr<app::ClientCore> m_core;
    std::unique_ptr<config::LocalStorage> m_storage;
    std::unique_ptr<ui::ViewSettings> m_view;
    config::Router m_router;
    // Handed to the QML context and watched for the notices a download raises.
    ui::ToastHost m_toasts;
};

// downloadTarget takes the folder, the server's filename and a predicate saying whether a path is
// taken. Each row lists the taken paths and the path expected.
void AttachmentDownloadsTest::downloadStaysInTheFolder_data()
{
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "report.pdf" << QStringList{} << "/dl/report.pdf";
    // Candidates are tried in turn: report.pdf, then report (1).pdf, so the first free one is
    // report (2).pdf. The number goes before the extension.
    QTest::newRow("taken twice") << "report.pdf" << QStringList{"/dl/report.pdf", "/dl/report (1).pdf"}
                                 << "/dl/report (2).pdf";
    QTest::newRow("no extension, taken") << "notes" << QStringList{"/dl/notes"} << "/dl/notes (1)";
    // Only the last path component is kept, so ../ segments cannot lead out of /dl; the next row
    // shows backslashes split components too.
    QTest::newRow("folders dropped") << "../../.config/autostart/x.desktop" << QStringList{} << "/dl/x.desktop";
    QTest::newRow("windows folders dropped") << "..\\..\\evil.bat" << QStringList{} << "/dl/evil.bat";
    // The leading dot is removed, so the saved name is not hidden.
    QTest::newRow("hidden name made visible") << ".bashrc" << QStringList{} << "/dl/bashrc";
    // When nothing usable remains, the name falls back to attachment.
    QTest::newRow("nothing left") << "../" << QStringList{} << "/dl/attachment";
    // Invisible direction and format characters are removed, so the saved name reads in the order
    // its characters really have.
    QTest::newRow("right-to-left override dropped")
        << QString::fromUtf8("invoice\u202Efdp.exe") << QStringList{} << "/dl/invoicefdp.exe";
    QTest::newRow("only format characters") << QString::fromUtf8("\u2066\u200F") << QStringList{} << "/dl/attachment";
}

void AttachmentDownloadsTest::downloadStaysInTheFolder()
{
    QFETCH(QString, filename);
    QFETCH(QStringList, taken);
    QFETCH(QString, path);
    // The predicate answers from the row's list, so no file system is touched.
    QCOMPARE(downloadTarget(QStringLiteral("/dl"), filename, [&](const QString &p) { return taken.contains(p); }),
             path);
}

void AttachmentDownloadsTest::downloadNeverReplacesAFile()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Files go in a downloads subfolder, so ../outside.pdf points inside the temporary root but
    // outside the download folder.
    QVERIFY(QDir(root.path()).mkdir("downloads"));
    const QDir dir(root.filePath("downloads"));
    QFile kept(dir.filePath("report.pdf"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();
    // A link at the next name, pointing out of the folder at a file that does not exist yet: no
    // download may write through it.
    QVERIFY(QFile::link(dir.filePath("../outside.pdf"), dir.filePath("report (1).pdf")));

    // createDownloadFile returns an open file, or null. It must skip report.pdf, an existing file,
    // and report (1).pdf, a link whose target does not exist, and create report (2).pdf.
    const std::unique_ptr<QFile> first = createDownloadFile(dir.path(), "report.pdf");
    QVERIFY(first);
    QCOMPARE(first->fileName(), dir.filePath("report (2).pdf"));
    QVERIFY(first->isOpen());
    // Created at once, so a second download of the name while the first runs takes the next one.
    const std::unique_ptr<QFile> second = createDownloadFile(dir.path(), "report.pdf");
    QVERIFY(second);
    QCOMPARE(second->fileName(), dir.filePath("report (3).pdf"));
    first->write("new");
    first->close();

    // The kept file is unchanged, nothing was created through the link, and the link is still a
    // link.
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("kept"));
    QVERIFY(!QFileInfo::exists(dir.filePath("../outside.pdf")));
    QVERIFY(QFileInfo(dir.filePath("report (1).pdf")).isSymLink());

    // A folder that cannot hold the file: no file, no endless search.
    QVERIFY(!createDownloadFile(dir.filePath("missing/deeper"), "report.pdf"));
}

// Through the API, creates an organization, a public channel, a message and an attachment on it.
// It then signs a separate client in as the same user. All rows of
// downloadOutlivesTheViewThatStartedIt share this setup.
void AttachmentDownloadsTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_api = std::make_unique<testing::ApiClient>(m_server);
    m_owner = m_api->signIn(QStringLiteral("owner@example.com"));
    const QString org = m_api->createOrganization(m_owner, QStringLiteral("Files Co"));
    const QString channel = m_api->createChannel(m_owner, org, QStringLiteral("files"), QStringLiteral("public"), {});
    QVERIFY(!channel.isEmpty());
    const QString messages = QStringLiteral("/api/v1/organizations/%1/channels/%2/messages").arg(org, channel);
    const QString messageId = m_api->post(messages, {{"body", "report.txt"}}, m_owner.accessToken)
                                  .object()
                                  .value(QStringLiteral("id"))
                                  .toString();
    QVERIFY(!messageId.isEmpty());
    const testing::ApiReply uploaded =
        m_api->upload(messages + "/" + messageId + "/attachments", QStringLiteral("report.txt"), "text/plain",
                      REPORT_BYTES, m_owner.accessToken);
    // Any 2xx status passes; on failure the reply body is printed.
    QVERIFY2(uploaded.status / 100 == 2, uploaded.body.constData());
    // As a message row's attachment list has it.
    m_attachment = {{"id", uploaded.object().value("id").toString()},
                    {"name", "report.txt"},
                    {"mimeType", "text/plain"},
                    {"isImage", false},
                    {"url", uploaded.object().value("url").toString()}};
    QVERIFY(!m_attachment.value("url").toString().isEmpty());

    // The client starts against the same server. Its session appears asynchronously after sign-in,
    // hence the wait.
    m_device = std::make_unique<testing::ClientStack>(m_server.baseUrl());
    m_core = m_device->startClient();
    QVERIFY(m_device->signIn(*m_core, m_owner.email));
    QTRY_VERIFY_WITH_TIMEOUT(m_core->session(), WAIT_MS);
    m_storage = std::make_unique<config::LocalStorage>(m_device->filePath(QStringLiteral("view-storage.json")));
    m_view = std::make_unique<ui::ViewSettings>(*m_storage);
}

// Destroys the client core while the server and the other members still exist. Left to the
// destructor, it would outlive m_storage, m_view, m_router and m_toasts, which are declared after
// it and so destroyed first.
void AttachmentDownloadsTest::cleanupTestCase()
{
    m_core.reset();
}

void AttachmentDownloadsTest::downloadOutlivesTheViewThatStartedIt_data()
{
    QTest::addColumn<bool>("tokenExpired");
    QTest::addColumn<int>("refusedWith"); // 0: the server serves the file
    QTest::addColumn<QString>("toast");
    QTest::newRow("saved") << false << 0 << "Saved report.txt to your downloads.";
    // The access token is swapped for an invalid one, so the download must renew it once through
    // the refresh token and then succeed.
    QTest::newRow("saved after renewing the token") << true << 0 << "Saved report.txt to your downloads.";
    // The server answers 404 for the file, so the failure notice must appear and no file may
    // remain.
    QTest::newRow("refused") << false << 404 << "Couldn't download that file.";
}

void AttachmentDownloadsTest::downloadOutlivesTheViewThatStartedIt()
{
    QFETCH(bool, tokenExpired);
    QFETCH(int, refusedWith);
    QFETCH(QString, toast);
    // Clears all faults left by earlier rows, and again at the end, so rows do not affect one
    // another.
    QCOMPARE(m_api->del(QStringLiteral("/api/v1/dev/faults")).status, 204);
    // Escaped for use as path_pattern, so the URL's characters match literally.
    const QString attachmentPath = QRegularExpression::escape(m_attachment.value("url").toString());
    // Every answer for the attachment path is held back by ANSWER_DELAY_MS, so the viewer can be
    // deleted while its request is still in flight.
    QCOMPARE(m_api
                 ->post(QStringLiteral("/api/v1/dev/faults/delay"),
                        {{"ms", ANSWER_DELAY_MS}, {"path_pattern", attachmentPath}})
                 .status,
             204);
    if (refusedWith != 0) {
        QCOMPARE(m_api
                     ->post(QStringLiteral("/api/v1/dev/faults/status"),
                            {{"status", refusedWith}, {"path_pattern", attachmentPath}})
                     .status,
                 204);
    }
    session::TokenStore &tokens = m_core->tokens();
    if (tokenExpired)
        tokens.storeTokens(QStringLiteral("expired-access-token"), tokens.refreshToken());
    // Compared at the end: exactly one renewal when the token was expired, none otherwise.
    const int refreshesBefore = m_core->requests().refreshRequestsSent();

    QTemporaryDir folder;
    app::AttachmentDownloads &downloads = m_core->session()->downloads();
    // Each row saves into its own empty folder, so the file list at the end holds only this
    // download.
    downloads.setFolder(folder.path());
    // The toasts raised from now on.
    QStringList toasts;
    // Collects the text of every toast row inserted, including several inserted at once. It is
    // disconnected once the expected list has arrived.
    const QMetaObject::Connection raised =
        connect(&m_toasts, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                toasts.append(m_toasts.data(m_toasts.index(row), ui::ToastHost::TextRole).toString());
        });

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    ui::AppContext::attach(engine, {nullptr, &m_router, m_core.get(), nullptr, &m_toasts, m_view.get()});
    QQmlComponent component(&engine);
    // DownloadNotices sits beside the row, not inside it. Deleting the row removes the viewer,
    // while the notices remain to report the result.
    component.setData("import QtQuick\nimport Vantu.Message\n"
                      "Item { property alias viewer: viewer\n"
                      "  DownloadNotices {}\n"
                      "  Item { objectName: 'row'; AttachmentViewer { id: viewer } } }",
                      QUrl(QStringLiteral("qrc:/downloads.qml")));
    std::unique_ptr<QObject> view(component.create());
    QVERIFY2(view, qPrintable(component.errorString()));
    QQuickWindow window;
    qobject_cast<QQuickItem *>(view.get())->setParentItem(window.contentItem());
    auto *viewer = view->property("viewer").value<QObject *>();
    QVERIFY(viewer);
    viewer->setProperty("attachments", QVariantList{m_attachment});
    // save starts the download, which counts as running at once, before any answer.
    QVERIFY(QMetaObject::invokeMethod(viewer, "save"));
    QCOMPARE(downloads.runningCount(), 1);
    // The row holding the viewer is recycled while the server has not answered yet.
    delete view->findChild<QQuickItem *>(QStringLiteral("row"));
    QVERIFY(view->property("viewer").value<QObject *>() == nullptr);

    // Exactly one toast is expected, with the text for this row's outcome.
    QTRY_COMPARE_WITH_TIMEOUT(toasts, QStringList{toast}, WAIT_MS);
    disconnect(raised);
    QCOMPARE(downloads.runningCount(), 0);
    // A saved file keeps the attachment's name in the empty folder. A refused download must leave
    // no file at all, not even an empty or partial one.
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    if (refusedWith != 0) {
        QCOMPARE(files, QStringList());
    } else {
        QCOMPARE(files, QStringList{"report.txt"});
        QFile saved(folder.filePath("report.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), REPORT_BYTES);
    }
    QCOMPARE(m_core->requests().refreshRequestsSent() - refreshesBefore, tokenExpired ? 1 : 0);
    QCOMPARE(m_api->del(QStringLiteral("/api/v1/dev/faults")).status, 204);
}

QTEST_MAIN(AttachmentDownloadsTest)
#include "tst_attachment_downloads.moc"
