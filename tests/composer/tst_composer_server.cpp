// A message written in the editor (bold, a mention chip, an emoji) reaches the server through the
// composer and the outbox with exactly the expected body; a draft left in one channel comes back
// when the composer returns there, even in a new composer, and goes once it is sent.
#include "ClientStack.h"
#include "RichTextController.h"
#include "ServerFixture.h"

#include "app/ClientCore.h"
#include "app/UserSession.h"
#include "compose/ConversationComposer.h"
#include "data/DraftStore.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <memory>
#include <optional>

using namespace vantu;

namespace {
// Upper bound in milliseconds for each wait on the server, the socket or the draft store, since
// every step below crosses the network or waits on an asynchronous load.
constexpr int WAIT_MS = 20000;
}

class ComposerServerTests : public QObject
{
    Q_OBJECT

private slots:
    // Builds the server side once for the whole class: an owner with an organization, a peer who
    // joins it, a words channel that includes the peer, and an other channel with no extra
    // members. One client then signs in as the owner. Setup waits until the session confirms the
    // cache owner and the workspace chat socket is connected, because both tests send through this
    // session.
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_api = std::make_unique<testing::ApiClient>(m_server);
        m_owner = m_api->signIn(QStringLiteral("owner@example.com"));
        m_org = m_api->createOrganization(m_owner, QStringLiteral("Compose Co"));
        m_peer = m_api->signIn(QStringLiteral("peer@example.com"));
        QVERIFY(m_api->join(m_owner, m_org, m_peer));
        m_words = m_api->createChannel(m_owner, m_org, QStringLiteral("words"), QStringLiteral("public"),
                                       QJsonArray{m_peer.id});
        m_other = m_api->createChannel(m_owner, m_org, QStringLiteral("other"), QStringLiteral("public"), {});
        // Both channel ids must be non-empty before any client starts.
        QVERIFY(!m_words.isEmpty() && !m_other.isEmpty());

        m_device = std::make_unique<testing::ClientStack>(m_server.baseUrl());
        m_core = m_device->startClient();
        QVERIFY(m_device->signIn(*m_core, m_owner.email));
        QTRY_VERIFY_WITH_TIMEOUT(m_core->session() && m_core->session()->cacheOwnerConfirmed(), WAIT_MS);
        app::UserSession &session = *m_core->session();
        session.workspace().setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(session.workspace().chatSocket() && session.workspace().chatSocket()->connected(),
                                 WAIT_MS);
    }

    void composedMessageArrivesWithItsBody()
    {
        // The editor writes into a plain QTextDocument, and its edited signal feeds the composer.
        // So composer.text() is what the editor serialized, not text the test set.
        QTextDocument document;
        ui::RichTextController editor;
        editor.setDocument(&document);
        // The peer's id gets a label so the chip chosen below can be shown; the serialized form
        // carries only the id.
        editor.setMentionLabels({{m_peer.id, QStringLiteral("Peer Person")}});
        compose::ConversationComposer composer;
        composer.setSession(m_core->session());
        composer.setConversation(m_org, m_words);
        connect(&editor, &ui::RichTextController::edited, &composer, &compose::ConversationComposer::editorChanged);

        // Bold is turned on before Hello and off again before the space, so the ** pair closes
        // right after Hello.
        editor.toggleMark(ui::RichTextController::Bold);
        for (const QChar c : QStringLiteral("Hello"))
            editor.typeText(c);
        editor.toggleMark(ui::RichTextController::Bold);
        editor.typeText(QStringLiteral(" "));
        // startMention opens a query and pe is typed into it. Choosing the peer replaces the query
        // with a chip written as @{id}. The expected text has a space between the chip and the
        // emoji, though no space is typed there.
        editor.startMention();
        editor.typeText(QStringLiteral("pe"));
        QVERIFY(editor.mentionOpen());
        editor.chooseMention(m_peer.id, QStringLiteral("Peer Person"));
        editor.insertText(QStringLiteral("🎉"));
        const QString expected = QStringLiteral("**Hello** @{%1} 🎉").arg(m_peer.id);
        QCOMPARE(composer.text(), expected);
        QVERIFY(composer.send());

        QString arrived;
        // The channel is polled until a body appears and is then compared in full. This shows that
        // the markup, the chip and the emoji all pass through the outbox and the API unchanged.
        QTRY_VERIFY_WITH_TIMEOUT(!(arrived = lastBody(m_words)).isEmpty(), WAIT_MS);
        QCOMPARE(arrived, expected);
    }

    void draftComesBackAndGoesWhenSent()
    {
        app::UserSession &session = *m_core->session();
        auto composer = std::make_unique<compose::ConversationComposer>();
        composer->setSession(&session);
        composer->setConversation(m_org, m_other);
        // Typing waits until the composer reports that the draft for this channel has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(composer->draftLoaded(), WAIT_MS);
        composer->editorChanged(QStringLiteral("half a thought"));

        // Away to another channel and back: the editor is emptied, then given the draft again.
        QSignalSpy replaced(composer.get(), &compose::ConversationComposer::contentReplaced);
        // Moving to words emits contentReplaced exactly once, with an empty string, which clears
        // the editor.
        composer->setChannelId(m_words);
        QCOMPARE(replaced.size(), 1);
        QCOMPARE(replaced.takeFirst().first().toString(), QString());
        // Back on other, the draft is restored asynchronously, and the last contentReplaced
        // carries it to the editor.
        composer->setChannelId(m_other);
        QTRY_COMPARE_WITH_TIMEOUT(composer->text(), QStringLiteral("half a thought"), WAIT_MS);
        QCOMPARE(replaced.takeLast().first().toString(), QStringLiteral("half a thought"));

        // A composer closed and another opened on the channel (the screen left and shown again).
        composer.reset();
        // A brand-new composer gets the same text, so the draft comes from the session's draft
        // store and not from the destroyed composer's memory.
        composer = std::make_unique<compose::ConversationComposer>();
        composer->setSession(&session);
        composer->setConversation(m_org, m_other);
        QTRY_COMPARE_WITH_TIMEOUT(composer->text(), QStringLiteral("half a thought"), WAIT_MS);

        // The spy is attached before the send so that a store change triggered by the send cannot
        // be missed.
        QSignalSpy draftsChanged(&session.drafts(), &data::DraftStore::changed);
        QVERIFY(composer->send());
        // The text is empty as soon as send returns, before the server has the message.
        QVERIFY(composer->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(lastBody(m_other), QStringLiteral("half a thought"), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!draftsChanged.isEmpty(), WAIT_MS);
        // Once the store has changed, reading back yields an empty string rather than the <no
        // answer> marker, so the stored draft is gone or empty.
        QCOMPARE(storedDraft(m_other), QString());
    }

    // The client is released before the stack that started it.
    void cleanupTestCase()
    {
        m_core.reset();
        m_device.reset();
    }

private:
    // Fetches the channel's messages as the owner and returns the first entry's body, or an empty
    // string when there are none. Each channel here receives one message, so that entry is the one
    // sent.
    QString lastBody(const QString &channelId)
    {
        const QString path = QStringLiteral("/api/v1/organizations/%1/channels/%2/messages").arg(m_org, channelId);
        const QJsonArray messages = m_api->get(path, m_owner.accessToken).array();
        return messages.isEmpty() ? QString() : messages.first().toObject().value(QStringLiteral("body")).toString();
    }

    // Loads a draft through the session's store and waits for the callback, leaving body unset
    // until the callback runs. If no answer arrives within WAIT_MS, the marker <no answer> is
    // returned, and it can never equal an empty draft.
    QString storedDraft(const QString &channelId)
    {
        std::optional<QString> body;
        m_core->session()->drafts().load(channelId, {}, this, [&](const QString &text) { body = text; });
        (void)QTest::qWaitFor([&] { return body.has_value(); }, WAIT_MS);
        return body.value_or(QStringLiteral("<no answer>"));
    }

    testing::ServerFixture m_server;
    std::unique_ptr<testing::ApiClient> m_api;
    testing::TestUser m_owner;
    testing::TestUser m_peer;
    QString m_org;
    QString m_words;
    QString m_other;
    std::unique_ptr<testing::ClientStack> m_device;
    std::unique_ptr<app::ClientCore> m_core;
};

QTEST_GUILESS_MAIN(ComposerServerTests)
#include "tst_composer_server.moc"
