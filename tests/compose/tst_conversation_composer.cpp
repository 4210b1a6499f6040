// A conversation's composer without any view: what a send hands to the outbox and what a refusal
// gives back, the size rule of the tray, drafts kept per conversation on the real cache database,
// and typing reports.
#include "compose/AttachmentRules.h"
#include "compose/ConversationComposer.h"

#include "data/CacheDatabase.h"
#include "data/DraftStore.h"
#include "realtime/TypingThrottle.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace vantu;
using vantu::compose::ConversationComposer;

// Each test runs on a new temporary folder and cache database, so drafts never carry over between
// tests.
class ConversationComposerTests : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_database = std::make_unique<data::CacheDatabase>(m_folder->filePath("cache.sqlite"));
        m_drafts = std::make_unique<data::DraftStore>(*m_database);
        m_sent.clear();
        m_stored.clear();
    }
    // Reset in reverse order of creation, as the draft store works on the database.
    void cleanup()
    {
        m_drafts.reset();
        m_database.reset();
        m_folder.reset();
    }

    // A picture with no text still sends, with the file name as its body; the tray empties and
    // sending is off again.
    void onlyAPictureSendsItsNameAsTheBody()
    {
        auto composer = makeComposer("c1");
        composer->addFiles({QUrl::fromLocalFile(makeFile("cat.png", pngBytes()))});
        QVERIFY(composer->canSend());
        QVERIFY(composer->send());
        QCOMPARE(m_sent.size(), 1);
        const data::OutboxMessage &message = m_sent.first();
        QCOMPARE(message.body, QStringLiteral("cat.png"));
        QCOMPARE(message.channelId, QStringLiteral("c1"));
        QCOMPARE(message.files.size(), 1);
        QCOMPARE(message.files.first().fileName, QStringLiteral("cat.png"));
        QCOMPARE(message.files.first().mimeType, QStringLiteral("image/png"));
        QCOMPARE(composer->tray()->rowCount(), 0);
        QVERIFY(!composer->canSend());
    }

    // Text of only spaces and newlines counts as empty: send() refuses and nothing reaches the
    // outbox.
    void blankTextSendsNothing()
    {
        auto composer = makeComposer("c1");
        composer->editorChanged("   \n  \n ");
        QVERIFY(!composer->canSend());
        QVERIFY(!composer->send());
        QVERIFY(m_sent.isEmpty());
    }

    // The body is trimmed on both ends, the files keep the order they were added (b before a), and
    // the parent id goes with the message.
    void sendTrimsAndKeepsTrayOrder()
    {
        auto composer = makeComposer("c1", "parent-1");
        composer->addFiles({QUrl::fromLocalFile(makeFile("b.txt", "b")), QUrl::fromLocalFile(makeFile("a.txt", "a"))});
        composer->editorChanged("  **hi** @{u1}\n");
        QSignalSpy sent(composer.get(), &ConversationComposer::sent);
        QVERIFY(composer->send());
        QCOMPARE(sent.size(), 1);
        QCOMPARE(m_sent.first().body, QStringLiteral("**hi** @{u1}"));
        QCOMPARE(m_sent.first().parentMessageId, QStringLiteral("parent-1"));
        QCOMPARE(m_sent.first().files.at(0).fileName, QStringLiteral("b.txt"));
        QCOMPARE(m_sent.first().files.at(1).fileName, QStringLiteral("a.txt"));
        QVERIFY(composer->text().isEmpty());
    }

    void oversizedFileIsRefusedOthersAreAdded()
    {
        auto composer = makeComposer("c1");
        QSignalSpy refused(composer.get(), &ConversationComposer::fileRefused);
        const QString big = makeFile("big.bin", {});
        QFile file(big);
        // One byte over the limit is enough to be refused.
        QVERIFY(file.resize(compose::MAX_ATTACHMENT_BYTES + 1)); // sparse: nothing written
        const QString small = makeFile("notes.txt", QByteArray(900, 'x'));
        composer->addFiles({QUrl::fromLocalFile(big), QUrl::fromLocalFile(small)});
        QCOMPARE(refused.size(), 1);
        // The refusal names the file and its size; 25 MB plus one byte shows as "25.0 MB".
        QCOMPARE(refused.first().first().toString(), QStringLiteral("big.bin is 25.0 MB — max file size is 25 MB."));
        QCOMPARE(composer->tray()->rowCount(), 1);
        QCOMPARE(composer->tray()->files().first().name, QStringLiteral("notes.txt"));
        // 900 bytes are shown as "1 KB".
        QCOMPARE(compose::formatAttachmentSize(composer->tray()->files().first().size), QStringLiteral("1 KB"));
    }

    // The draft loads asynchronously, so the test waits for contentReplaced rather than reading
    // the text straight after construction.
    void draftComesBackWithoutAChange()
    {
        QVERIFY(saveDraft("c1", "half a thought"));
        auto composer = makeComposer("c1");
        QSignalSpy replaced(composer.get(), &ConversationComposer::contentReplaced);
        QVERIFY(replaced.wait());
        QCOMPARE(replaced.first().first().toString(), QStringLiteral("half a thought"));
        QCOMPARE(composer->text(), QStringLiteral("half a thought"));
        QVERIFY(composer->canSend());
        // A restored draft must not send a typing notice; a lastNoticeMs of 0 shows none was
        // recorded.
        QCOMPARE(composer->typingThrottle().lastNoticeMs(), 0); // restoring is not typing
    }

    // Switching conversation saves the text left behind, and coming back restores it; leaving with
    // empty text makes a later load return an empty string.
    void switchingAwaySavesAndEmptyTextRemovesTheDraft()
    {
        auto composer = makeComposer("c1");
        QTRY_VERIFY(composer->draftLoaded());
        composer->editorChanged("half");
        QSignalSpy changed(m_drafts.get(), &data::DraftStore::changed);
        composer->setChannelId("c2");
        // DraftStore::changed marks the moment the save has reached the database.
        QVERIFY(changed.wait());
        QCOMPARE(loadDraft("c1"), QStringLiteral("half"));
        QVERIFY(composer->text().isEmpty());

        composer->setChannelId("c1");
        QTRY_COMPARE(composer->text(), QStringLiteral("half"));
        composer->editorChanged("");
        composer->setChannelId("c2");
        QVERIFY(changed.wait());
        QCOMPARE(loadDraft("c1"), QString());
    }

    void sendingDiscardsTheDraft()
    {
        QVERIFY(saveDraft("c1", "ready"));
        auto composer = makeComposer("c1");
        QTRY_COMPARE(composer->text(), QStringLiteral("ready"));
        QSignalSpy changed(m_drafts.get(), &data::DraftStore::changed);
        QVERIFY(composer->send());
        QVERIFY(changed.wait());
        QCOMPARE(loadDraft("c1"), QString());
    }

    // Closing before the load answered must not overwrite the stored draft with the still empty
    // editor.
    void composerClosedBeforeItsDraftLoadedSavesNothing()
    {
        QVERIFY(saveDraft("c1", "keep me"));
        auto composer = makeComposer("c1");
        QVERIFY(!composer->draftLoaded());
        composer.reset(); // gone before the load answered
        QCOMPARE(loadDraft("c1"), QStringLiteral("keep me"));
    }

    // Rows: what was typed after sending, which conversation is open when the outbox refuses, and
    // the text expected afterwards.
    void refusedMessageComesBackOnlyWhereItWasWritten_data()
    {
        QTest::addColumn<QString>("writtenMeanwhile");
        QTest::addColumn<QString>("channelThen");
        QTest::addColumn<QString>("textAfter");
        QTest::newRow("nothing new") << ""
                                     << "c1"
                                     << "lost words";
        QTest::newRow("newer words kept") << "newer"
                                          << "c1"
                                          << "newer";
        QTest::newRow("another conversation") << ""
                                              << "c2"
                                              << "";
    }
    // Trace: "lost words" is sent and the editor emptied, then the channel and the editor change.
    // The outbox then refuses, and the words return only when the same conversation is open and
    // nothing newer was typed; otherwise the text stays and no contentReplaced is sent.
    void refusedMessageComesBackOnlyWhereItWasWritten()
    {
        QFETCH(QString, writtenMeanwhile);
        QFETCH(QString, channelThen);
        QFETCH(QString, textAfter);
        auto composer = makeComposer("c1");
        QTRY_VERIFY(composer->draftLoaded());
        composer->editorChanged("lost words");
        QVERIFY(composer->send());
        QVERIFY(composer->text().isEmpty());
        composer->setChannelId(channelThen);
        composer->editorChanged(writtenMeanwhile);
        QSignalSpy failed(composer.get(), &ConversationComposer::sendFailed);
        QSignalSpy replaced(composer.get(), &ConversationComposer::contentReplaced);
        QCOMPARE(m_stored.size(), 1);
        // takeFirst removes the pending answer before it runs; false stands for the outbox
        // refusing the message.
        m_stored.takeFirst()(false);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(composer->text(), textAfter);
        QCOMPARE(replaced.size(), textAfter == "lost words" ? 1 : 0);
    }

    // Two edits in quick succession give a single notice carrying the channel and the parent
    // message id.
    void typingIsReportedOncePerInterval()
    {
        auto composer = makeComposer("c1", "p1");
        QList<QPair<QString, QString>> notices;
        composer->typingThrottle().setSender([&](const QString &channel, const QString &thread) {
            notices.append({channel, thread});
        });
        composer->editorChanged("a");
        composer->editorChanged("ab");
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first(), qMakePair(QStringLiteral("c1"), QStringLiteral("p1")));
    }

private:
    // The draft store and the enqueue function are attached before setConversation, so the
    // conversation is set on a composer that already has both.
    std::unique_ptr<ConversationComposer> makeComposer(const QString &channelId, const QString &parentId = {})
    {
        auto composer = std::make_unique<ConversationComposer>();
        composer->setDraftStore(m_drafts.get());
        // Records each message and keeps its answer in m_stored, so a test decides when and how
        // the outbox replies.
        composer->setEnqueue([this](const data::OutboxMessage &message, std::function<void(bool)> stored) {
            m_sent.append(message);
            m_stored.append(std::move(stored));
        });
        composer->setConversation("o1", channelId, parentId);
        return composer;
    }

    // A failed write is not reported; the path is returned either way.
    QString makeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_folder->filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

    // Bytes the test expects to be reported as image/png.
    static QByteArray pngBytes() { return QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"); }

    // Waits for the store's answer; false when it refused or no answer came in time.
    bool saveDraft(const QString &channelId, const QString &text)
    {
        std::optional<bool> ok;
        m_drafts->save("o1", channelId, {}, text, this, [&](bool stored) { ok = stored; });
        return QTest::qWaitFor([&] { return ok.has_value(); }) && *ok;
    }

    QString loadDraft(const QString &channelId)
    {
        std::optional<QString> body;
        m_drafts->load(channelId, {}, this, [&](const QString &text) { body = text; });
        (void)QTest::qWaitFor([&] { return body.has_value(); });
        // A timeout yields "<no answer>", which never equals an expected draft or the empty
        // string.
        return body.value_or(QStringLiteral("<no answer>"));
    }

    // Recreated in init() and torn down in cleanup() around every test.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<data::CacheDatabase> m_database;
    std::unique_ptr<data::DraftStore> m_drafts;
    QList<data::OutboxMessage> m_sent;
    // The outbox's answers still to give, one per message sent.
    QList<std::function<void(bool)>> m_stored;
};

QTEST_GUILESS_MAIN(ConversationComposerTests)
#include "tst_conversation_composer.moc"
