// A message written in the editor (bold, a mention chip, an emoji) reaches the server through the
// composer and the outbox with exactly the expected body.
#include "ClientStack.h"
#include "ComposerController.h"
#include "RichTextController.h"
#include "ServerFixture.h"

#include "app/ClientCore.h"
#include "app/UserSession.h"

#include <QJsonArray>
#include <QTest>
#include <QTextDocument>

using namespace vantu;

namespace {
constexpr int WAIT_MS = 20000;
}

class ComposerServerTests : public QObject
{
    Q_OBJECT

private slots:
    void composedMessageArrivesWithItsBody()
    {
        testing::ServerFixture server;
        QVERIFY(server.start());
        testing::ApiClient api(server);
        const testing::TestUser owner = api.signIn(QStringLiteral("owner@example.com"));
        const QString orgId = api.createOrganization(owner, QStringLiteral("Compose Co"));
        const testing::TestUser peer = api.signIn(QStringLiteral("peer@example.com"));
        QVERIFY(api.join(owner, orgId, peer));
        const QString channelId =
            api.createChannel(owner, orgId, QStringLiteral("words"), QStringLiteral("public"), QJsonArray{peer.id});
        QVERIFY(!channelId.isEmpty());

        testing::ClientStack device(server.baseUrl());
        const std::unique_ptr<app::ClientCore> core = device.startClient();
        QVERIFY(device.signIn(*core, owner.email));
        QTRY_VERIFY_WITH_TIMEOUT(core->session() && core->session()->cacheOwnerConfirmed(), WAIT_MS);
        app::UserSession &session = *core->session();
        session.workspace().setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(session.workspace().chatSocket() && session.workspace().chatSocket()->connected(),
                                 WAIT_MS);

        QTextDocument document;
        ui::RichTextController editor;
        editor.setDocument(&document);
        editor.setMentionLabels({{peer.id, QStringLiteral("Peer Person")}});
        ui::ComposerController composer;
        composer.setSession(&session);
        composer.setOrgId(orgId);
        composer.setChannelId(channelId);
        connect(&editor, &ui::RichTextController::edited, &composer, &ui::ComposerController::editorChanged);

        editor.toggleMark(ui::RichTextController::Bold);
        for (const QChar c : QStringLiteral("Hello"))
            editor.typeText(c);
        editor.toggleMark(ui::RichTextController::Bold);
        editor.typeText(QStringLiteral(" "));
        editor.startMention();
        editor.typeText(QStringLiteral("pe"));
        QVERIFY(editor.mentionOpen());
        editor.chooseMention(peer.id, QStringLiteral("Peer Person"));
        editor.insertText(QStringLiteral("🎉"));
        const QString expected = QStringLiteral("**Hello** @{%1} 🎉").arg(peer.id);
        QCOMPARE(composer.text(), expected);
        QVERIFY(composer.send());

        const QString messages = QStringLiteral("/api/v1/organizations/%1/channels/%2/messages").arg(orgId, channelId);
        QString arrived;
        QTRY_VERIFY_WITH_TIMEOUT(!(arrived = lastBody(api.get(messages, owner.accessToken).array())).isEmpty(),
                                 WAIT_MS);
        QCOMPARE(arrived, expected);
    }

private:
    static QString lastBody(const QJsonArray &messages)
    {
        return messages.isEmpty() ? QString() : messages.first().toObject().value(QStringLiteral("body")).toString();
    }
};

QTEST_GUILESS_MAIN(ComposerServerTests)
#include "tst_composer_server.moc"
