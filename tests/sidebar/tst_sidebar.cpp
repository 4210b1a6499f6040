// The sidebar's rules and its conversation list: unread pills, which section lists a channel,
// how a direct conversation is named, and row-level updates of the list model.
#include "ConversationListModel.h"
#include "DirectConversation.h"
#include "DraftCounts.h"
#include "OrganizationRole.h"
#include "RequestStack.h"
#include "SidebarRules.h"

#include "api/ChatEndpoints.h"
#include "api/NetworkStatus.h"
#include "api/QueryCache.h"
#include "data/CacheDatabase.h"
#include "data/DraftStore.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vantu;
using ui::ConversationListModel;

namespace {

// Organisation id passed as orgId in every cached query here; results stored with
// upsertQueryResult are only found when the model asks with the same arguments.
const QString ORG = QStringLiteral("org1");

// "a", "b*" (starred), "c~" (archived), "d@dm", "g@group_dm", "p@private", "x*~" …: an id, then
// flags: * starred, ~ archived, @type.
QJsonObject channel(const QString &token)
{
    QString id = token;
    QString type = QStringLiteral("public");
    // The type is whatever follows the first '@', so "d@dm" gives id "d" and type "dm"; a token
    // without '@' keeps the "public" default.
    if (const qsizetype at = id.indexOf(QLatin1Char('@')); at >= 0) {
        type = id.mid(at + 1);
        id.truncate(at);
    }
    // Flags are looked for anywhere in what is left, so "b*~" and "b~*" both give a starred,
    // archived channel "b" once the flag characters are stripped.
    const bool starred = id.contains(QLatin1Char('*'));
    const bool archived = id.contains(QLatin1Char('~'));
    id.remove(QLatin1Char('*')).remove(QLatin1Char('~'));
    // Types ending in "dm" (dm and group_dm) get a null name; a token like "@dm" leaves an empty
    // id, which the sections table uses as a record without an id.
    return {{"id", id},
            {"name", type.endsWith(QLatin1String("dm")) ? QJsonValue::Null : QJsonValue("name-" + id)},
            {"type", type},
            {"is_archived", archived},
            {"is_starred", starred},
            {"is_muted", false},
            {"unread_count", 0},
            {"has_unread_mention", false},
            {"icon_image", QJsonValue::Null},
            {"icon_emoji", QJsonValue::Null}};
}

QJsonArray channels(const QString &layout)
{
    // Tokens are split on single spaces with empty parts skipped, so "" yields an empty array and
    // doubled spaces add nothing.
    QJsonArray list;
    for (const QString &token : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        list.append(channel(token));
    return list;
}

// The model's rows as text: "[Starred] b [Channels] a b + [Direct messages] d invite".
QString rowsOf(const ConversationListModel &model)
{
    // Rows are rendered one token each in model order, so a comparison checks both which rows
    // exist and where they sit.
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        // The kind decides how a row is written; a kind not handled below adds nothing to the
        // string.
        switch (model.data(index, ConversationListModel::KindRole).value<ConversationListModel::RowKind>()) {
        case ConversationListModel::RowKind::SectionHeader:
            rows.append(QLatin1Char('[') + model.data(index, ConversationListModel::TitleRole).toString() +
                        QLatin1Char(']'));
            break;
        case ConversationListModel::RowKind::Conversation:
            // A conversation row is its channel id, followed by a pencil (U+270E) when
            // HasDraftRole is true, so draft marks show up in the compared text.
            rows.append(model.data(index, ConversationListModel::ChannelIdRole).toString() +
                        (model.data(index, ConversationListModel::HasDraftRole).toBool() ? "\u270e" : ""));
            break;
        case ConversationListModel::RowKind::BrowseChannels:
            rows.append(QStringLiteral("+"));
            break;
        case ConversationListModel::RowKind::InvitePeople:
            rows.append(QStringLiteral("invite"));
            break;
        }
    }
    // Single spaces between tokens give strings like "[Channels] a b + [Direct messages] invite".
    return rows.join(QLatin1Char(' '));
}

QJsonObject member(const QString &userId, const QJsonValue &fullName, const QString &email = {})
{
    // The record id is "m-" plus the user id, so a member's own id never equals its user id; an
    // empty email is written as null, and fullName is a QJsonValue so rows can pass null or "".
    return {{"id", "m-" + userId},
            {"user_id", userId},
            {"full_name", fullName},
            {"email", email.isEmpty() ? QJsonValue::Null : QJsonValue(email)},
            {"image", QJsonValue::Null}};
}

// A query cache for one user, offline: nothing answers its requests.
struct OfflineCache
{
    // Registering the chat endpoints lets the cache resolve the named queries used below
    // (listMyChannels, listChannelMembers, getMyRole); member order matters, because cache is
    // built from stack.requests and &network, which must already exist.
    OfflineCache() { api::addChatEndpoints(cache, {}); }
    testing::RequestStack stack{QStringLiteral("http://127.0.0.1:1")};
    api::NetworkStatus network{false};
    api::QueryCache cache{stack.requests, nullptr, &network};
};

} // namespace

class SidebarTests : public QObject
{
    Q_OBJECT

private slots:
    // Each name_data slot fills a table and the matching slot runs once per row of it, in QtTest's
    // data-driven style.
    void unreadPill_data();
    void unreadPill();
    void sections_data();
    void sections();
    void directMessageLabel_data();
    void directMessageLabel();
    void listChangesAreRowChanges_data();
    void listChangesAreRowChanges();
    void unreadChangeFromTheCacheIsADataChange();
    void nothingIsAskedWithoutAnOrganisation();
    void directConversationNamesItsMembers();
    void roleIsAskedOnlyWhileActive();
    void draftMarksChangeOnlyTheirRows();
    void threadDraftsCountAndMarkTheirChannel();
};

void SidebarTests::unreadPill_data()
{
    QTest::addColumn<QJsonValue>("count");
    QTest::addColumn<bool>("mention");
    QTest::addColumn<QString>("pill");
    // The table's rule: a count of zero, below zero or absent gives no pill even with a mention; 1
    // to 99 show the number; 100 and up show "99+"; a mention with a positive count shows "@".
    QTest::newRow("nothing unread") << QJsonValue(0) << false << "";
    QTest::newRow("mention flag without a count") << QJsonValue(0) << true << "";
    QTest::newRow("missing count") << QJsonValue(QJsonValue::Undefined) << false << "";
    QTest::newRow("negative count") << QJsonValue(-3) << false << "";
    QTest::newRow("one") << QJsonValue(1) << false << "1";
    QTest::newRow("ninety-nine") << QJsonValue(99) << false << "99";
    QTest::newRow("hundred") << QJsonValue(100) << false << "99+";
    QTest::newRow("hundred and fifty") << QJsonValue(150) << false << "99+";
    QTest::newRow("mention with many") << QJsonValue(150) << true << "@";
    QTest::newRow("mention with one") << QJsonValue(1) << true << "@";
}

void SidebarTests::unreadPill()
{
    QFETCH(QJsonValue, count);
    QFETCH(bool, mention);
    QFETCH(QString, pill);
    QJsonObject record = channel(QStringLiteral("a"));
    // The key is removed first and put back only for a defined value, so the "missing count" row
    // tests an absent field rather than an undefined one.
    record.remove(QStringLiteral("unread_count"));
    if (!count.isUndefined())
        record.insert(QStringLiteral("unread_count"), count);
    record.insert(QStringLiteral("has_unread_mention"), mention);
    QCOMPARE(ui::sidebar::unreadPill(record), pill);
    // isUnread must agree with the pill: a channel is unread exactly when its pill is non-empty.
    QCOMPARE(ui::sidebar::isUnread(record), !pill.isEmpty());
}

void SidebarTests::sections_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("rows");
    // With no channels at all the model still lists the Channels header with its browse row and
    // Direct messages with its invite row; Starred appears only when a listed channel is starred.
    QTest::newRow("empty list: both sections with their entries") << ""
                                                                  << "[Channels] + [Direct messages] invite";
    // Public and private channels go under Channels, dm and group_dm under Direct messages, each
    // keeping the order the server sent.
    QTest::newRow("server order, no starred section without stars")
        << "c a@private d@dm b g@group_dm"
        << "[Channels] c a b + [Direct messages] d g invite";
    // A starred record is listed under Starred and again in its own section: "b" twice, and "d"
    // under Starred and under Direct messages.
    QTest::newRow("a starred channel is listed twice") << "a b* d*@dm"
                                                       << "[Starred] b d [Channels] a b + [Direct messages] d invite";
    // Archived records leave their normal section; a starred archived one stays under Starred (b),
    // an archived one without a star disappears (d).
    QTest::newRow("an archived starred channel only under starred")
        << "a b*~ d~@dm"
        << "[Starred] b [Channels] a + [Direct messages] invite";
    // "@dm" has an empty id and the second "a" repeats one; both are dropped and the first "a"
    // keeps its place.
    QTest::newRow("records without an id or with a repeated id are left out")
        << "a @dm a b"
        << "[Channels] a b + [Direct messages] invite";
}

void SidebarTests::sections()
{
    QFETCH(QString, list);
    QFETCH(QString, rows);
    // A new model per row, so nothing carries over between table rows.
    ConversationListModel model;
    model.setChannels(channels(list));
    QCOMPARE(rowsOf(model), rows);
}

void SidebarTests::directMessageLabel_data()
{
    const QJsonObject ada{{"id", "me"}, {"full_name", "Ada Lovelace"}, {"email", "ada@x.example"}};
    const QJsonObject nameless{{"id", "me"}, {"full_name", QJsonValue::Null}, {"email", "me@x.example"}};
    QTest::addColumn<QJsonArray>("members");
    QTest::addColumn<QJsonObject>("me");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("others");
    QTest::addColumn<QString>("person");

    // Talking only to oneself shows the first word of one's own name plus " (you)", or "You (you)"
    // without a name; others is empty and the person is oneself.
    QTest::newRow("with oneself") << QJsonArray{member("me", "Ada Lovelace")} << ada << "Ada (you)" << 0 << "me";
    QTest::newRow("with oneself, no full name")
        << QJsonArray{member("me", QJsonValue::Null)} << nameless << "You (you)" << 0 << "me";
    QTest::newRow("one other") << QJsonArray{member("me", "Ada Lovelace"), member("u2", "Ann Lee")} << ada << "Ann" << 1
                               << "u2";
    // An other member with an empty full name is shown by email address; member order does not
    // matter for the single other person.
    QTest::newRow("one other without a name: the address")
        << QJsonArray{member("u2", "", "ann@x.example"), member("me", "Ada Lovelace")} << ada << "ann@x.example" << 1
        << "u2";
    // With two or more others the text joins their first names in member order with ", ", and no
    // single person is chosen (empty user id).
    QTest::newRow("group of three, in member order")
        << QJsonArray{member("u3", "Bo Chan"), member("me", "Ada Lovelace"), member("u2", "Ann Lee")} << ada
        << "Bo, Ann" << 2 << "";
    // A string and a null in the member array are skipped, leaving only oneself.
    QTest::newRow("malformed members are skipped")
        << QJsonArray{QJsonValue("u9"), member("me", "Ada Lovelace"), QJsonValue::Null} << ada << "Ada (you)" << 0
        << "me";
}

void SidebarTests::directMessageLabel()
{
    QFETCH(QJsonArray, members);
    QFETCH(QJsonObject, me);
    QFETCH(QString, text);
    QFETCH(int, others);
    QFETCH(QString, person);
    // me tells which member is oneself; others holds everyone else.
    const ui::sidebar::DirectMessagePeople people = ui::sidebar::directMessagePeople(members, me);
    QCOMPARE(people.text, text);
    QCOMPARE(people.others.size(), others);
    QCOMPARE(people.personUserId, person);
    // showsOnePerson is true for zero or one others, so a conversation with oneself also counts as
    // showing one person.
    QCOMPARE(people.showsOnePerson(), others <= 1);
}

void SidebarTests::listChangesAreRowChanges_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // Every case is compared against a model filled directly with "after", so the first fill,
    // moves, star changes, joins and leaves must all end in the same rows.
    QTest::newRow("first fill") << ""
                                << "a b* d@dm";
    QTest::newRow("moved to the top") << "a b c d@dm e@dm"
                                      << "c a b e@dm d@dm";
    QTest::newRow("starred and unstarred") << "a b c"
                                           << "a* b c*";
    QTest::newRow("last star gone") << "a* b"
                                    << "a b";
    QTest::newRow("archived while starred") << "a* b"
                                            << "a*~ b";
    QTest::newRow("joined and left") << "a b d@dm"
                                     << "x a y@dm z@group_dm";
    QTest::newRow("everything gone") << "a* b d@dm"
                                     << "";
    QTest::newRow("reversed") << "a b c d e"
                              << "e d c b a";
}

void SidebarTests::listChangesAreRowChanges()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    ConversationListModel model;
    // The tester checks, on every signal the model emits, that inserts, removals, moves and data
    // changes are consistent with its rows.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setChannels(channels(before));
    // The spy is attached only after the first fill, so that fill may reset; the update to "after"
    // may not.
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);

    model.setChannels(channels(after));

    ConversationListModel fresh;
    fresh.setChannels(channels(after));
    // Same rows and same records per row as a fresh model, yet no reset: the model must express
    // the change as row inserts, removals, moves and data changes.
    QCOMPARE(rowsOf(model), rowsOf(fresh));
    QCOMPARE(resets.size(), 0);
    for (int row = 0; row < fresh.rowCount(); ++row)
        QCOMPARE(model.data(model.index(row), ConversationListModel::RecordRole),
                 fresh.data(fresh.index(row), ConversationListModel::RecordRole));
}

void SidebarTests::unreadChangeFromTheCacheIsADataChange()
{
    OfflineCache offline;
    const QJsonObject args{{"orgId", ORG}};
    // The channel list sits in the cache under listMyChannels with {orgId}; the model finds it
    // once it has both the cache and the organisation.
    offline.cache.upsertQueryResult(QStringLiteral("listMyChannels"), args, channels("a b* c d@dm"));
    ConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCache(&offline.cache);
    model.setOrgId(ORG);
    // QTRY_COMPARE runs the event loop until the rows match, since the model may fill only after
    // queued work runs.
    QTRY_COMPARE(rowsOf(model), QStringLiteral("[Starred] b [Channels] a b c + [Direct messages] d invite"));

    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // What a new message in a starred channel does to the cached list.
    offline.cache.patchQueryResultInPlace(QStringLiteral("listMyChannels"), args, [](QJsonValue &result) {
        QJsonArray list = result.toArray();
        QJsonObject b = list.at(1).toObject();
        b.insert(QStringLiteral("unread_count"), 1);
        b.insert(QStringLiteral("has_unread_mention"), true);
        list[1] = b;
        result = list;
        return true;
    });

    // Its row under "Starred" and the one under "Channels", nothing else.
    QTRY_COMPARE(changes.size(), 2);
    // Rows are 0 [Starred], 1 b, 2 [Channels], 3 a, 4 b, 5 c, 6 +, 7 [Direct messages], 8 d, 9
    // invite, so "b" sits at rows 1 and 4; each change covers exactly one row.
    QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(changes.at(0).at(1).toModelIndex().row(), 1);
    QCOMPARE(changes.at(1).at(0).toModelIndex().row(), 4);
    QCOMPARE(changes.at(1).at(1).toModelIndex().row(), 4);
    // No structural signal at all: an unread change must reach the view only as dataChanged.
    QCOMPARE(resets.size() + inserts.size() + removals.size() + moves.size(), 0);
    // Count 1 with a mention gives the "@" pill, as in the unreadPill table.
    QCOMPARE(model.data(model.index(4), ConversationListModel::PillRole).toString(), QStringLiteral("@"));
    QVERIFY(model.data(model.index(1), ConversationListModel::UnreadRole).toBool());
}

void SidebarTests::nothingIsAskedWithoutAnOrganisation()
{
    OfflineCache offline;
    ConversationListModel model;
    model.setCache(&offline.cache);
    // Lets any queued work run, so a request sent without an organisation would already be
    // counted.
    QCoreApplication::processEvents();
    QCOMPARE(offline.cache.queryRequestsSent(), 0);

    model.setOrgId(ORG);
    // Setting the organisation sends exactly one query, even though the cache was set earlier.
    QTRY_COMPARE(offline.cache.queryRequestsSent(), 1);
}

void SidebarTests::directConversationNamesItsMembers()
{
    OfflineCache offline;
    // The members query is keyed by organisation and channel, so the result stored below is found
    // only for channel "d".
    const QJsonObject args{{"orgId", ORG}, {"channelId", "d"}};
    ui::DirectConversation conversation;
    conversation.setCache(&offline.cache);
    conversation.setOrgId(ORG);
    conversation.setMe({{"id", "me"}, {"full_name", "Ada Lovelace"}});
    QCoreApplication::processEvents();
    // Without a channel nothing is asked; before the members arrive nothing is named.
    QCOMPARE(offline.cache.queryRequestsSent(), 0);
    conversation.setChannelId(QStringLiteral("d"));
    QTRY_COMPARE(offline.cache.queryRequestsSent(), 1);
    // The request went out but offline nothing answers, so the conversation is still unknown and
    // has no text.
    QVERIFY(!conversation.known());
    QCOMPARE(conversation.text(), QString());

    // Writing the result into the cache stands in for the server's answer; the conversation picks
    // it up without being asked again.
    offline.cache.upsertQueryResult(QStringLiteral("listChannelMembers"), args,
                                    QJsonArray{member("me", "Ada Lovelace"), member("u2", "Ann Lee")});
    QTRY_VERIFY(conversation.known());
    QCOMPARE(conversation.text(), QStringLiteral("Ann"));
    QCOMPARE(conversation.othersCount(), 1);
    // person() carries the other member's user id and full name, while text() shows only the first
    // name.
    QCOMPARE(conversation.person().value(QStringLiteral("userId")).toString(), QStringLiteral("u2"));
    QCOMPARE(conversation.person().value(QStringLiteral("name")).toString(), QStringLiteral("Ann Lee"));
}

void SidebarTests::roleIsAskedOnlyWhileActive()
{
    OfflineCache offline;
    const QJsonObject args{{"orgId", ORG}};
    // The role is already in the cache before the object is created, so a failing check below
    // shows that an inactive object does not read it.
    offline.cache.upsertQueryResult(
        QStringLiteral("getMyRole"), args,
        QJsonObject{{"name", "admin"},
                    {"permissions",
                     QJsonArray{QJsonObject{{"key", "channel.create"}}, QJsonObject{{"key", "invitation.create"}}}}});
    ui::OrganizationRole role;
    role.setCache(&offline.cache);
    role.setOrgId(ORG);
    QCoreApplication::processEvents();
    // Inactive: nothing is read even though the answer is cached, so no permissions and no invite
    // right.
    QVERIFY(!role.canInvite());
    QVERIFY(role.permissions().isEmpty());

    role.setActive(true);
    QTRY_VERIFY(role.canInvite());
    // Permissions are the "key" fields of the cached role, in their stored order.
    QCOMPARE(role.permissions(), QStringList({"channel.create", "invitation.create"}));
    role.setActive(false);
    // Deactivating clears the invite right at once, with no event loop run between.
    QVERIFY(!role.canInvite());
}

void SidebarTests::draftMarksChangeOnlyTheirRows()
{
    ConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setChannels(channels("a b* c d@dm"));
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // "gone" matches no channel and must not change anything.
    model.setDraftChannelIds({QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("gone")});

    QCOMPARE(rowsOf(model),
             QStringLiteral("[Starred] b\u270e [Channels] a b\u270e c + [Direct messages] d\u270e invite"));
    // Three row changes: "b" under Starred (row 1), "b" under Channels (row 4) and "d" (row 8);
    // the unmatched id sends none.
    QCOMPARE(changes.size(), 3);
    // A draft mark survives a change of the list, and a new channel with a draft shows it at once.
    model.setChannels(channels("gone c a b* d@dm"));
    QCOMPARE(rowsOf(model),
             QStringLiteral("[Starred] b\u270e [Channels] gone\u270e c a b\u270e + [Direct messages] d\u270e invite"));
}

void SidebarTests::threadDraftsCountAndMarkTheirChannel()
{
    QTemporaryDir dir;
    // The database lives in a temporary directory, so every run starts without drafts.
    data::CacheDatabase database(dir.filePath(QStringLiteral("cache.sqlite")));
    data::DraftStore store(database);
    ui::DraftCounts drafts;
    drafts.setDrafts(&store);
    drafts.setOrgId(ORG);
    ConversationListModel model;
    model.setChannels(channels("a b c"));
    connect(&drafts, &ui::DraftCounts::channelIdsChanged, &model,
            [&] { model.setDraftChannelIds(drafts.channelIds()); });

    // Arguments are organisation, channel, thread parent (empty for the channel itself) and text.
    store.save(ORG, QStringLiteral("a"), {}, QStringLiteral("in the channel"));
    store.save(ORG, QStringLiteral("c"), QStringLiteral("parent"), QStringLiteral("a thread reply"));
    store.save(QStringLiteral("elsewhere"), QStringLiteral("b"), {}, QStringLiteral("another organisation"));

    // Two drafts count for ORG: the channel draft in "a" and the thread reply in "c"; the draft
    // under "elsewhere" does not.
    QTRY_COMPARE(drafts.count(), 2);
    // A thread reply marks its channel ("c") just as a channel draft marks "a"; "b" has a draft
    // only in another organisation.
    QTRY_COMPARE(rowsOf(model), QStringLiteral("[Channels] a\u270e b c\u270e + [Direct messages] invite"));
}

// A QCoreApplication is enough here, since nothing in these tests needs a GUI.
QTEST_GUILESS_MAIN(SidebarTests)
#include "tst_sidebar.moc"
