// An editor bound to a slate on the reference server, beside a second client of our own CRDT:
// both type at once, see each other's cursors, end with the same text, and edits made while the
// socket was down arrive after the next sync exchange.
#include "SlateTestSupport.h"
#include "StreamPeer.h"

#include "slate/SlateEditorSession.h"

#include <Crdt.h>
#include <QTextCursor>
#include <QTextDocument>

using namespace vantu;
using realtime::CodeSessionProvider;
using realtime::CodeSessionStream;
using slate::SlateEditorSession;

namespace {

constexpr int WAIT_MS = 10000;

using Peer = StreamPeer;

void typeAt(QTextDocument &document, int position, const QString &text)
{
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    for (const QChar c : text)
        cursor.insertText(QString(c)); // one keystroke at a time
}

} // namespace

class SlateEditorServerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void typingTogetherConverges();
    void cursorsTravelBothWays();
    void editsSurviveADroppedSocket();
    void refusedStreamStaysOffline();

private:
    std::unique_ptr<SlateEditorSession> openEditor(QTextDocument &document, const QString &token);
    QString peerUrl() const
    {
        return CodeSessionStream::streamUrl(m_server.wsBaseUrl(), m_slate.orgId, m_slate.sessionId, m_bob->token);
    }

    ServerFixture m_server;
    std::unique_ptr<RestClient> m_ada;
    std::unique_ptr<RestClient> m_bob;
    Slate m_slate;
};

void SlateEditorServerTest::initTestCase()
{
    QVERIFY2(m_server.start(), "the server did not start");
    m_ada = std::make_unique<RestClient>(m_server.baseUrl());
    m_bob = std::make_unique<RestClient>(m_server.baseUrl());
    QVERIFY(m_ada->signIn(QStringLiteral("ada@example.com")));
    QVERIFY(m_bob->signIn(QStringLiteral("bob@example.com")));
    m_slate = createSlate(*m_ada, QStringLiteral("acme"));
    QVERIFY(!m_slate.sessionId.isEmpty());
    QVERIFY(joinOrganisation(*m_ada, *m_bob, m_slate.orgId, QStringLiteral("bob@example.com")));
}

std::unique_ptr<SlateEditorSession> SlateEditorServerTest::openEditor(QTextDocument &document, const QString &token)
{
    auto editor = std::make_unique<SlateEditorSession>();
    editor->setStreamSource([token] { return token; }, m_server.wsBaseUrl());
    editor->setDocument(&document);
    editor->setOrgId(m_slate.orgId);
    editor->setSessionId(m_slate.sessionId);
    return editor;
}

void SlateEditorServerTest::typingTogetherConverges()
{
    QTextDocument document;
    const auto editor = openEditor(document, m_ada->token);
    QVERIFY(editor->bound());
    Peer peer(peerUrl());
    peer.provider.connect();
    QTRY_VERIFY_WITH_TIMEOUT(editor->connected() && peer.synced(), WAIT_MS);

    typeAt(document, 0, QStringLiteral("int main() {\n}\n"));
    QTRY_COMPARE_WITH_TIMEOUT(peer.text(), QStringLiteral("int main() {\n}\n"), WAIT_MS);

    // Both at once: the editor inside the braces, the peer on the first line and at the end.
    typeAt(document, 13, QStringLiteral("  return 0;\n"));
    crdt::Text text = peer.doc.getText("content");
    text.insert(0, std::string_view("// entry\n"));
    text.insert(text.length(), std::string_view("// end\n"));
    QTRY_VERIFY_WITH_TIMEOUT(document.toPlainText() == peer.text(), WAIT_MS);
    QCOMPARE(peer.text(), QStringLiteral("// entry\nint main() {\n  return 0;\n}\n// end\n"));
    QCOMPARE(editor->binding()->text(), peer.text());
}

void SlateEditorServerTest::cursorsTravelBothWays()
{
    QTextDocument document;
    const auto editor = openEditor(document, m_ada->token);
    Peer peer(peerUrl());
    peer.provider.awareness().setLocalStateField(
        "user", crdt::JsonValue::object(
                    {{"name", crdt::JsonValue::string("Bob")}, {"color", crdt::JsonValue::string("#ee6352")}}));
    peer.provider.connect();
    QTRY_VERIFY_WITH_TIMEOUT(editor->connected() && peer.synced(), WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!document.isEmpty(), WAIT_MS); // the earlier test's text

    // The editor's selection reaches the peer as relative positions it resolves itself.
    editor->setSelection(3, 8, true);
    const uint64_t editorClient = editor->stream()->awareness()->clientId();
    const auto peerSees = [&]() -> std::pair<int, int> {
        const auto &states = peer.provider.awareness().states();
        const auto it = states.find(editorClient);
        const crdt::JsonValue *cursor = it == states.end() ? nullptr : it->second.find("cursor");
        if (!cursor || cursor->isNull())
            return {-1, -1};
        const auto anchor = crdt::RelativePosition::fromJsonValue(*cursor->find("anchor"));
        const auto head = crdt::RelativePosition::fromJsonValue(*cursor->find("head"));
        crdt::Text text = peer.doc.getText("content");
        return {int(text.indexOf(*anchor).value_or(-1)), int(text.indexOf(*head).value_or(-1))};
    };
    QTRY_COMPARE_WITH_TIMEOUT(peerSees(), std::pair(3, 8), WAIT_MS);

    // The peer's cursor comes back named and in the colour it chose.
    crdt::Text text = peer.doc.getText("content");
    peer.provider.awareness().setLocalStateField(
        "cursor", crdt::JsonValue::object({{"anchor", text.relativePosition(1).toJsonValue()},
                                           {"head", text.relativePosition(1).toJsonValue()}}));
    QTRY_COMPARE_WITH_TIMEOUT(editor->remoteCursors()->rowCount(), 1, WAIT_MS);
    const slate::RemoteCursor seen = editor->remoteCursors()->cursors().first();
    QCOMPARE(seen.name, QStringLiteral("bob@example.com")); // the server names it after the account
    QCOMPARE(seen.color, QColor(QStringLiteral("#ee6352")));
    QCOMPARE(seen.head, 1);

    // The editor loses focus: its cursor is withdrawn for the peer.
    editor->setSelection(3, 8, false);
    QTRY_COMPARE_WITH_TIMEOUT(peerSees(), std::pair(-1, -1), WAIT_MS);
}

void SlateEditorServerTest::editsSurviveADroppedSocket()
{
    QTextDocument document;
    const auto editor = openEditor(document, m_ada->token);
    Peer peer(peerUrl());
    peer.provider.connect();
    QTRY_VERIFY_WITH_TIMEOUT(editor->connected() && peer.synced(), WAIT_MS);

    m_ada->call("POST", QStringLiteral("/dev/faults/drop-sockets"));
    QTRY_COMPARE_WITH_TIMEOUT(editor->status(), QStringLiteral("offline"), WAIT_MS);
    typeAt(document, 0, QStringLiteral("[while offline] "));
    peer.doc.getText("content").insert(0, std::string_view("[peer] "));
    QVERIFY(document.toPlainText().startsWith(QStringLiteral("[while offline] ")));

    QTRY_VERIFY_WITH_TIMEOUT(editor->connected(), WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(document.toPlainText() == peer.text(), WAIT_MS);
    QVERIFY(peer.text().contains(QStringLiteral("[while offline] ")));
    QVERIFY(document.toPlainText().contains(QStringLiteral("[peer] ")));
    // The editor's own history still undoes what it typed offline.
    QVERIFY(editor->canUndo());
}

void SlateEditorServerTest::refusedStreamStaysOffline()
{
    QTextDocument document;
    const auto editor = openEditor(document, QStringLiteral("not-a-token"));
    QTRY_COMPARE_WITH_TIMEOUT(editor->status(), QStringLiteral("offline"), WAIT_MS);
    QVERIFY(!editor->stream()->provider()->reconnectPending());
    QVERIFY(editor->bound()); // the empty document stays editable; nothing reaches the server
}

QTEST_MAIN(SlateEditorServerTest)
#include "tst_slate_editor_server.moc"
