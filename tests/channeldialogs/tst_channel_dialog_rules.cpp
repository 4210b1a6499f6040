/*
 * Unit-tests the pure rules behind the channel dialogs without a server: how typed names are
 * normalised and judged, the JSON arguments built to create a channel, which actions a member row
 * offers a given viewer, owner lookup, search matching and the lists of organisation members to
 * offer. Each data-driven slot pairs a `_data` function that fills QTest rows with a body that
 * fetches the columns and compares the rules' output against them. Member rows are small JSON
 * objects built by `member()`, and `channelMembers()` gives one fixed channel of four, so every
 * role case reads against a known owner, admin and two plain members.
 */
#include "ChannelDialogRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vantu::ui::channeldialogs;

namespace {

// Builds one row shaped like a channel member: the row id is the user id with an "m-" prefix, so
// the two never coincide, and name and email default to empty strings.
QJsonObject member(const QString &userId, const QString &role, const QString &name = {}, const QString &email = {})
{
    return {{"id", "m-" + userId}, {"user_id", userId}, {"role", role}, {"full_name", name}, {"email", email}};
}

// Owner "own", admin "adm", plain members "mem" and "oth".
QJsonArray channelMembers()
{
    return {member("own", "owner"), member("adm", "admin"), member("mem", "member"), member("oth", "member")};
}

} // namespace

class TestChannelDialogRules : public QObject
{
    Q_OBJECT
private slots:
    // The `valid` column judges the normalised name, not the typed text. Worked rows: "Launch
    // Planning!" is lowercased, the space becomes a hyphen and "!" is dropped, giving
    // "launch-planning"; " team" keeps its leading space as a hyphen, so "-team" is rejected;
    // "!!!" leaves nothing and the empty name is invalid.
    void normalisesTypedNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("words and punctuation") << "Launch Planning!"
                                               << "launch-planning" << true;
        QTest::newRow("starts with a digit") << "2fast"
                                             << "2fast" << false;
        // Space, tab, newline and space form one whitespace run, which yields a single hyphen.
        QTest::newRow("whitespace run") << "a \t\n b"
                                        << "a-b" << true;
        // The accented letters are dropped rather than replaced by plain ones, so "Café Crème"
        // becomes "caf-crme".
        QTest::newRow("accents dropped") << "Café Crème"
                                         << "caf-crme" << true;
        QTest::newRow("leading hyphen") << " team"
                                        << "-team" << false;
        QTest::newRow("only symbols") << "!!!"
                                      << "" << false;
        QTest::newRow("kept as typed") << "ops-2"
                                       << "ops-2" << true;
        QTest::newRow("underscore dropped") << "dev_ops"
                                            << "devops" << true;
    }
    void normalisesTypedNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(normaliseChannelName(typed), name);
        // Validity is checked on the expected name, so a row can state that normalisation may
        // still produce a rejected name, as with "2fast".
        QCOMPARE(isValidChannelName(name), valid);
        // Normalising again changes nothing, so each edit settles at once.
        QCOMPARE(normaliseChannelName(name), name);
    }

    // Each row gives the privacy choice, topic and emoji, plus the exact object expected. The body
    // always passes " ops " and the chosen ids "a" and "b", so the rows show the name trimmed to
    // "ops", the ids sent only for a private channel (the public row expects an empty list), the
    // topic trimmed, and a blank topic or empty emoji left out as keys.
    void createArguments_data()
    {
        QTest::addColumn<bool>("makePrivate");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("expected");
        QTest::newRow("private sends the choice")
            << true << " Ship it "
            << "🚀"
            << R"({"orgId":"o","name":"ops","type":"private","member_ids":["a","b"],"topic":"Ship it","icon_emoji":"🚀"})";
        QTest::newRow("public keeps the choice unsent")
            << false << ""
            << ""
            << R"({"orgId":"o","name":"ops","type":"public","member_ids":[]})";
        QTest::newRow("blank topic left out")
            << true << "   "
            << ""
            << R"({"orgId":"o","name":"ops","type":"private","member_ids":["a","b"]})";
    }
    void createArguments()
    {
        QFETCH(bool, makePrivate);
        QFETCH(QString, topic);
        QFETCH(QString, emoji);
        QFETCH(QString, expected);
        const QJsonObject args = createChannelArgs({"o", " ops ", makePrivate, topic, {"a", "b"}, emoji});
        // The expected text is parsed into a QJsonObject, and objects compare by keys and values,
        // so key order in the raw strings does not matter.
        QCOMPARE(args, QJsonDocument::fromJson(expected.toUtf8()).object());
    }

    // Cases for a viewer (`selfId`) looking at one row in a public channel. The owner gets role
    // and removal controls on every other row, an admin only on plain members' rows. The badge
    // shows on an owner or admin row exactly where no role control does, `leave` appears only on
    // the viewer's own row, and a viewer outside the list gets nothing.
    void rowActionsByViewer_data()
    {
        QTest::addColumn<QString>("selfId");
        QTest::addColumn<QString>("rowUserId");
        QTest::addColumn<bool>("roleControl");
        QTest::addColumn<bool>("managerBadge");
        QTest::addColumn<bool>("leave");
        QTest::addColumn<bool>("remove");
        QTest::newRow("owner sees member") << "own"
                                           << "mem" << true << false << false << true;
        QTest::newRow("owner sees admin") << "own"
                                          << "adm" << true << false << false << true;
        QTest::newRow("owner's own row") << "own"
                                         << "own" << false << true << true << false;
        QTest::newRow("admin sees owner") << "adm"
                                          << "own" << false << true << false << false;
        QTest::newRow("admin sees member") << "adm"
                                           << "mem" << true << false << false << true;
        QTest::newRow("member sees owner") << "mem"
                                           << "own" << false << true << false << false;
        QTest::newRow("member sees admin") << "mem"
                                           << "adm" << false << true << false << false;
        QTest::newRow("member sees member") << "mem"
                                            << "oth" << false << false << false << false;
        QTest::newRow("member's own row") << "mem"
                                          << "mem" << false << false << true << false;
        QTest::newRow("outsider") << "nobody"
                                  << "mem" << false << false << false << false;
    }
    void rowActionsByViewer()
    {
        QFETCH(QString, selfId);
        QFETCH(QString, rowUserId);
        QJsonObject row;
        // Picks the row whose user_id matches; if none matches, `row` stays an empty object.
        for (const QJsonValue &value : channelMembers()) {
            if (value.toObject().value("user_id").toString() == rowUserId)
                row = value.toObject();
        }
        const MemberRowActions actions = memberRowActions(row, channelMembers(), selfId, "public");
        QTEST(actions.roleControl, "roleControl");
        QTEST(actions.managerBadge, "managerBadge");
        QTEST(actions.leave, "leave");
        QTEST(actions.remove, "remove");
    }

    // Direct conversations have no managers, even where a member row still says "owner" or "admin":
    // everyone may leave, nobody removes, promotes or adds for the others.
    void directConversationsOfferOnlyLeaving_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("selfId");
        QTest::addColumn<QString>("rowUserId");
        QTest::addColumn<bool>("leave");
        QTest::newRow("owner row sees the other") << "dm"
                                                  << "own"
                                                  << "mem" << false;
        QTest::newRow("owner row's own") << "dm"
                                         << "own"
                                         << "own" << true;
        QTest::newRow("admin row sees the owner row in a group") << "group_dm"
                                                                 << "adm"
                                                                 << "own" << false;
        QTest::newRow("member's own in a group") << "group_dm"
                                                 << "mem"
                                                 << "mem" << true;
    }
    void directConversationsOfferOnlyLeaving()
    {
        QFETCH(QString, type);
        QFETCH(QString, selfId);
        QFETCH(QString, rowUserId);
        QJsonObject row;
        for (const QJsonValue &value : channelMembers()) {
            if (value.toObject().value("user_id").toString() == rowUserId)
                row = value.toObject();
        }
        const MemberRowActions actions = memberRowActions(row, channelMembers(), selfId, type);
        QVERIFY(!actions.roleControl);
        QVERIFY(!actions.managerBadge);
        QVERIFY(!actions.remove);
        QTEST(actions.leave, "leave");
        // No "Add" menu either.
        QVERIFY(!managesChannel(channelMembers(), selfId, type));
        // For a private channel the owner ("own") and admin ("adm") manage it and the plain member
        // ("mem") does not, so the same viewers gain the "Add" menu as soon as the type is no
        // longer a direct one.
        QVERIFY(managesChannel(channelMembers(), selfId, "private") == (selfId != "mem"));
    }

    // The first row with role "owner" in array order wins, so "b" is chosen over the later "c"; a
    // list with no owner, even one with an admin, gives an empty object.
    void ownerIsFirstOwnerMember()
    {
        const QJsonArray members{member("a", "member"), member("b", "owner"), member("c", "owner")};
        QCOMPARE(channelOwner(members).value("user_id").toString(), "b");
        QVERIFY(channelOwner({member("a", "admin")}).isEmpty());
    }

    void searchesNameAndEmail_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("matches");
        QTest::newRow("empty") << "  " << true;
        QTest::newRow("name, any case") << " MAYA " << true;
        QTest::newRow("email") << "acme.ex" << true;
        QTest::newRow("neither") << "jonas" << false;
    }
    void searchesNameAndEmail()
    {
        QFETCH(QString, search);
        QTEST(memberMatches(member("u", "member", "Maya Lind", "maya@acme.example"), search), "matches");
    }

    // The organisation list holds "own", "new", "mem" and one row without a user_id. Only "new" is
    // offered to add, because "own" and "mem" are already channel members and the id-less row is
    // dropped. The others besides "own" number two ("new" and "mem") in list order, so the id-less
    // row is left out there too.
    void membersToAddAndOthers()
    {
        const QJsonArray org{QJsonObject{{"user_id", "own"}}, QJsonObject{{"user_id", "new"}},
                             QJsonObject{{"user_id", "mem"}}, QJsonObject{{"full_name", "no id"}}};
        const QJsonArray toAdd = membersToAdd(org, channelMembers());
        QCOMPARE(toAdd.size(), 1);
        QCOMPARE(toAdd.at(0).toObject().value("user_id").toString(), "new");
        const QJsonArray others = otherOrgMembers(org, "own");
        QCOMPARE(others.size(), 2);
        QCOMPARE(others.at(0).toObject().value("user_id").toString(), "new");
    }
};

// Runs the tests with a core application and no GUI; the `.moc` include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestChannelDialogRules)
#include "tst_channel_dialog_rules.moc"
