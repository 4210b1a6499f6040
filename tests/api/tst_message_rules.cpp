/*
 * Unit tests for the pure JSON rules behind a channel's message list, reactions, organisation
 * slugs, invitation roles, channel ordering and undo patches, run without a GUI. Message records
 * are built from compact "id@time" strings, where the time is compared as plain text, and results
 * are read back as lists of ids. The merge of a cached list with a fetched page is checked twice:
 * against hand-picked cases, and against a plain reference rule over many seeded random sequences
 * of pages and realtime inserts. Each _data slot fills a table whose rows the slot of the same
 * name fetches and checks.
 */
#include "api/JsonPatch.h"
#include "api/MessageListRules.h"
#include "api/OrganisationRules.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace vantu::api;

namespace {

// "id@time" → a message record.
QJsonArray messages(const QStringList &rows)
{
    QJsonArray items;
    for (const QString &row : rows) {
        const QStringList parts = row.split(QLatin1Char('@'));
        // A row with no '@' gets an empty created_at, because value(1) falls back to a default
        // string. The body keeps the whole row, so "b@02" becomes id b, time 02 and body b@02.
        items.append(QJsonObject{{"id", parts.at(0)}, {"created_at", parts.value(1)}, {"body", row}});
    }
    return items;
}

// Reads ids in list order from a result's items. A value that is not an object reads as an empty
// object and gives an empty list.
QStringList idsOf(const QJsonValue &result)
{
    QStringList ids;
    for (const QJsonValue &item : result.toObject().value("items").toArray())
        ids.append(item.toObject().value("id").toString());
    return ids;
}

QJsonObject reaction(const QString &emoji, const QStringList &users, bool mine)
{
    // count is taken from users, so every built reaction has a count equal to the length of
    // user_ids. mine sets reacted_by_me on its own.
    return {{"emoji", emoji},
            {"count", users.size()},
            {"reacted_by_me", mine},
            {"user_ids", QJsonArray::fromStringList(users)}};
}

// The merge rule written plainly: replace, or the union by id (the page's copy wins) sorted
// newest first, ties by the larger id.
QJsonObject referenceMerge(const QJsonObject &cached, const QJsonObject &page, bool hasCursor)
{
    const QJsonArray cachedItems = cached.value("items").toArray();
    const QJsonArray pageItems = page.value("items").toArray();
    // Keyed by id, so duplicate ids collapse to one row. For an id repeated in the cache, the
    // later copy replaces the earlier.
    QMap<QString, QJsonValue> byId;
    for (const QJsonValue &item : cachedItems)
        byId.insert(item.toObject().value("id").toString(), item);
    bool overlaps = false;
    for (const QJsonValue &item : pageItems)
        overlaps = overlaps || byId.contains(item.toObject().value("id").toString());
    const bool pageReachesStart = page.value("hasReachedStart").toBool();
    // The cached rows are dropped only for a first page (no cursor) that neither reaches the start
    // nor shares an id with a non-empty cache. Example: cached b@02,a@01 and page d@04,c@03 with
    // no cursor give d,c. If the page has hasReachedStart set, they merge to d,c,b,a instead.
    const bool replace = !hasCursor && !cachedItems.isEmpty() && !pageReachesStart && !overlaps;
    if (replace)
        byId.clear();
    // Inserted after the cached rows, so the page's copy of a shared id overwrites the cached one.
    for (const QJsonValue &item : pageItems)
        byId.insert(item.toObject().value("id").toString(), item);
    QList<QJsonValue> rows = byId.values();
    // Times are compared as strings, and the generators here keep one fixed-width format. Equal
    // times fall back to the id, so m2@05 and m1@05 come out as m2, m1.
    std::sort(rows.begin(), rows.end(), [](const QJsonValue &a, const QJsonValue &b) {
        const QString aTime = a.toObject().value("created_at").toString();
        const QString bTime = b.toObject().value("created_at").toString();
        return aTime != bTime ? aTime > bTime
                              : a.toObject().value("id").toString() > b.toObject().value("id").toString();
    });
    QJsonArray items;
    for (const QJsonValue &row : rows)
        items.append(row);
    const bool pageFromCache = page.value("fromCache").toBool();
    // A replaced list takes the page's flags unchanged. A merged one has reached the start if
    // either side had, and counts as from cache only if both sides were.
    if (replace)
        return messagelist::makeResult(items, pageReachesStart, pageFromCache);
    return messagelist::makeResult(items, cached.value("hasReachedStart").toBool() || pageReachesStart,
                                   cached.value("fromCache").toBool() && pageFromCache);
}

// Message "m<n>" has a time fixed per run; few distinct times, so ties are common.
QJsonObject randomMessage(QRandomGenerator &random, const QList<int> &timeOfId, int version)
{
    // The time depends only on the id, so two copies of one id always agree on created_at. Only
    // the body, which records the version, tells them apart. The caller draws times from a small
    // range, so ties between ids are frequent.
    const int n = int(random.bounded(timeOfId.size()));
    return {{"id", QStringLiteral("m%1").arg(n)},
            {"created_at", QStringLiteral("2026-01-01T00:00:%1.000Z").arg(timeOfId.at(n), 2, 10, QLatin1Char('0'))},
            {"body", QStringLiteral("v%1").arg(version)}};
}

QJsonArray shuffled(QRandomGenerator &random, QJsonArray items)
{
    // Fisher–Yates: each position from the end swaps with a random position at or before it, which
    // changes only the order. items is taken by value, so the caller's array is left as it was.
    for (qsizetype i = items.size() - 1; i > 0; --i) {
        const qsizetype j = qsizetype(random.bounded(int(i + 1)));
        const QJsonValue swapped = items.at(i);
        items[i] = items.at(j);
        items[j] = swapped;
    }
    return items;
}
} // namespace

class MessageRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void pageReachesStart_data();
    void pageReachesStart();
    void merge_data();
    void merge();
    void mergeReplacesSameId();
    void mergeMatchesReference_data();
    void mergeMatchesReference();
    void reactionChange_data();
    void reactionChange();
    void reactionChoice();
    void slug_data();
    void slug();
    void roleChoice_data();
    void roleChoice();
    void channelOrder();
    void undoRestoresOnlyWhatChanged();
};

void MessageRulesTest::pageReachesStart_data()
{
    // A page reaches the start when it holds fewer items than the limit. The rows without a limit
    // show the same cut at 50 as an explicit limit of 50.
    QTest::addColumn<int>("replySize");
    QTest::addColumn<QJsonValue>("limit");
    QTest::addColumn<bool>("reached");
    QTest::newRow("49 of 50") << 49 << QJsonValue(50) << true;
    QTest::newRow("50 of 50") << 50 << QJsonValue(50) << false;
    QTest::newRow("no limit, 49") << 49 << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("no limit, 50") << 50 << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("10 of 20") << 10 << QJsonValue(20) << true;
}

void MessageRulesTest::pageReachesStart()
{
    QFETCH(int, replySize);
    QFETCH(QJsonValue, limit);
    QFETCH(bool, reached);
    QStringList rows;
    for (int i = 0; i < replySize; ++i)
        rows.append(QStringLiteral("m%1@2026-01-01T00:00:%2.000Z").arg(i).arg(i % 60, 2, 10, QLatin1Char('0')));
    QJsonObject args{{"orgId", "o"}, {"channelId", "c"}};
    // A limit is put in the args only when it is defined, so the no-limit rows exercise
    // pageResult's default.
    if (!limit.isUndefined())
        args.insert("limit", limit);
    const QJsonObject result = messagelist::pageResult(messages(rows), args);
    QCOMPARE(result.value("hasReachedStart").toBool(), reached);
    // The page is expected to be marked as fetched rather than cached, and to keep every item it
    // was given.
    QCOMPARE(result.value("fromCache").toBool(), false);
    QCOMPARE(result.value("items").toArray().size(), replySize);
}

void MessageRulesTest::merge_data()
{
    // before becomes the args cursor when it is non-empty. Cached rows carry cachedFromCache and
    // never reach the start, and the incoming page is never from cache.
    QTest::addColumn<QStringList>("cached");
    QTest::addColumn<bool>("cachedFromCache");
    QTest::addColumn<QStringList>("incoming");
    QTest::addColumn<bool>("incomingReachesStart");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("reachedStart");

    QTest::newRow("first page overlaps") << QStringList{"b@02", "a@01"} << false << QStringList{"c@03", "b@02"} << false
                                         << QString() << QStringList{"c", "b", "a"} << false;
    // No cursor, no shared id and no start reached: the cache is dropped.
    QTest::newRow("first page without overlap replaces")
        << QStringList{"b@02", "a@01"} << false << QStringList{"d@04", "c@03"} << false << QString()
        << QStringList{"d", "c"} << false;
    QTest::newRow("no overlap but reaches start merges")
        << QStringList{"b@02", "a@01"} << false << QStringList{"d@04", "c@03"} << true << QString()
        << QStringList{"d", "c", "b", "a"} << true;
    // The before cursor makes this a page of older rows, so it is added even without overlap.
    QTest::newRow("older page merges without overlap")
        << QStringList{"d@04", "c@03"} << false << QStringList{"b@02", "a@01"} << false << QStringLiteral("03")
        << QStringList{"d", "c", "b", "a"} << false;
    QTest::newRow("empty cache takes the page") << QStringList{} << false << QStringList{"b@02", "a@01"} << false
                                                << QString() << QStringList{"b", "a"} << false;
    // Equal times order by id descending, so m2 comes before m1. m1 appears once even though both
    // sides hold it.
    QTest::newRow("tie by id, larger first") << QStringList{"m1@05"} << false << QStringList{"m2@05", "m1@05"} << false
                                             << QString() << QStringList{"m2", "m1"} << false;
    QTest::newRow("page in any order is sorted") << QStringList{"b@02"} << false << QStringList{"a@01", "c@03"} << true
                                                 << QString() << QStringList{"c", "b", "a"} << true;
    // The cached list may be unsorted and may repeat an id. The result is still sorted and holds
    // each id once.
    QTest::newRow("cached id twice, out of order")
        << QStringList{"a@01", "c@03", "a@01"} << false << QStringList{"b@02"} << false << QStringLiteral("04")
        << QStringList{"c", "b", "a"} << false;
    QTest::newRow("cached id twice at two times")
        << QStringList{"c@03", "a@02", "a@01"} << false << QStringList{"b@02"} << false << QStringLiteral("04")
        << QStringList{"c", "b", "a"} << false;
    // The shared c makes this first page merge into the cache, filling d and b in between the
    // cached rows.
    QTest::newRow("page inside the cached range")
        << QStringList{"e@05", "c@03", "a@01"} << false << QStringList{"d@04", "c@03", "b@02"} << false << QString()
        << QStringList{"e", "d", "c", "b", "a"} << false;
}

void MessageRulesTest::merge()
{
    QFETCH(QStringList, cached);
    QFETCH(bool, cachedFromCache);
    QFETCH(QStringList, incoming);
    QFETCH(bool, incomingReachesStart);
    QFETCH(QString, before);
    QFETCH(QStringList, expected);
    QFETCH(bool, reachedStart);
    QJsonObject args{{"orgId", "o"}, {"channelId", "c"}};
    if (!before.isEmpty())
        args.insert("before", before);
    // The cached result never reaches the start here, so the merged hasReachedStart comes from the
    // page in every row.
    const QJsonValue merged =
        messagelist::merge(messagelist::makeResult(messages(cached), false, cachedFromCache),
                           messagelist::makeResult(messages(incoming), incomingReachesStart, false), args);
    QCOMPARE(idsOf(merged), expected);
    QCOMPARE(merged.toObject().value("hasReachedStart").toBool(), reachedStart);
    // The incoming page is built with fromCache false, so the merged flag is false whatever value
    // the cache has.
    QCOMPARE(merged.toObject().value("fromCache").toBool(), false);
}

void MessageRulesTest::mergeReplacesSameId()
{
    QJsonArray cached = messages({"b@02", "a@01"});
    QJsonArray incoming = messages({"b@02"});
    QJsonObject edited = incoming.at(0).toObject();
    edited.insert("body", "edited");
    incoming[0] = edited;
    // Both sides share b, so this first page merges rather than replaces. b@02 stays the newest
    // row at index 0 and must carry the page's edited body.
    const QJsonValue merged = messagelist::merge(messagelist::makeResult(cached, true, true),
                                                 messagelist::makeResult(incoming, false, true), {});
    QCOMPARE(merged.toObject().value("items").toArray().at(0).toObject().value("body").toString(),
             QStringLiteral("edited"));
    // hasReachedStart comes through from the cache alone. fromCache stays true because both sides
    // set it.
    QVERIFY(merged.toObject().value("hasReachedStart").toBool());
    QVERIFY(merged.toObject().value("fromCache").toBool());
}

void MessageRulesTest::mergeMatchesReference_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 7u, 42u, 1234u})
        QTest::addRow("seed %u", seed) << seed;
    // A fresh seed each run widens coverage over time. mergeMatchesReference logs every seed, so a
    // failing one can be added to the fixed list and replayed.
    const quint32 seed = QRandomGenerator::global()->generate();
    QTest::addRow("random seed %u", seed) << seed;
}

// A channel's list through a run of pages (first, older, refetched) and realtime messages put
// first whatever their time, compared after every step with the plain rule.
void MessageRulesTest::mergeMatchesReference()
{
    QFETCH(quint32, seed);
    qInfo("merge property seed: %u", seed);
    QRandomGenerator random(seed);
    for (int run = 0; run < 40; ++run) {
        QList<int> timeOfId;
        // Between 2 and 41 ids share 20 possible times. A page therefore often repeats an id that
        // is already cached, and ties on time are common.
        const int idCount = 2 + int(random.bounded(40));
        for (int i = 0; i < idCount; ++i)
            timeOfId.append(int(random.bounded(20)));
        // The list starts empty with random flags, so the first page exercises the empty-cache
        // path and the flag rules from the start.
        QJsonObject list = messagelist::makeResult({}, random.bounded(4) == 0, random.bounded(2) == 0);
        for (int step = 0; step < 12; ++step) {
            if (random.bounded(3) == 0) {
                // Realtime: the message goes first, unless its id is there.
                QJsonArray items = list.value("items").toArray();
                const QJsonObject message = randomMessage(random, timeOfId, step);
                // The prepended row can be older than the rows after it, so later merges see an
                // unsorted cache.
                if (!idsOf(list).contains(message.value("id").toString()))
                    items.prepend(message);
                list.insert("items", items);
                // Realtime steps change the list directly, with no merge and no comparison.
                continue;
            }
            QJsonArray page;
            QStringList pageIds;
            // Up to 11 draws are made and repeated ids are dropped, so a page holds distinct ids
            // and may be empty.
            const int size = int(random.bounded(12));
            for (int i = 0; i < size; ++i) {
                const QJsonObject message = randomMessage(random, timeOfId, step);
                if (!pageIds.contains(message.value("id").toString())) {
                    pageIds.append(message.value("id").toString());
                    page.append(message);
                }
            }
            // Only whether a cursor is present matters to the reference rule, so its value is
            // fixed.
            const bool hasCursor = random.bounded(2) == 0;
            QJsonObject args{{"orgId", "o"}, {"channelId", "c"}};
            if (hasCursor)
                args.insert("before", "2026-01-01T00:00:10.000Z");
            const QJsonObject incoming =
                messagelist::makeResult(shuffled(random, page), random.bounded(4) == 0, random.bounded(2) == 0);
            const QJsonArray items = list.value("items").toArray();
            // A third of the time the cache is shuffled too, which checks that merge does not rely
            // on the cached order.
            const QJsonObject cached{{"items", random.bounded(3) == 0 ? shuffled(random, items) : items},
                                     {"hasReachedStart", list.value("hasReachedStart")},
                                     {"fromCache", list.value("fromCache")}};
            const QJsonObject expected = referenceMerge(cached, incoming, hasCursor);
            // The merged list becomes the cache for the next step, so a wrong row carries forward
            // through the remaining steps.
            list = messagelist::merge(cached, incoming, args).toObject();
            // Whole-object equality covers items, bodies and both flags. On a mismatch the step is
            // logged, and the ids are compared before the full object to give a readable diff.
            if (list != expected) {
                qInfo() << "run" << run << "step" << step << "cached" << idsOf(cached) << "page" << idsOf(incoming)
                        << "cursor" << hasCursor;
                QCOMPARE(idsOf(list), idsOf(expected));
                QCOMPARE(list, expected);
            }
        }
    }
}

void MessageRulesTest::reactionChange_data()
{
    // Every row changes 👍 for user u. The expected arrays show reacted_by_me following that
    // change, count following user_ids, and a new user appended at the end.
    QTest::addColumn<QJsonArray>("reactions");
    QTest::addColumn<bool>("add");
    QTest::addColumn<QJsonArray>("expected");
    const QString thumbs = QStringLiteral("👍");
    QTest::newRow("add new emoji") << QJsonArray{} << true << QJsonArray{reaction(thumbs, {"u"}, true)};
    QTest::newRow("add to existing") << QJsonArray{reaction(thumbs, {"x"}, false)} << true
                                     << QJsonArray{reaction(thumbs, {"x", "u"}, true)};
    QTest::newRow("add twice changes nothing")
        << QJsonArray{reaction(thumbs, {"u"}, true)} << true << QJsonArray{reaction(thumbs, {"u"}, true)};
    // Removing the only user drops the whole 👍 entry, while other emoji keep their place.
    QTest::newRow("remove last removes emoji") << QJsonArray{reaction("🎉", {"x"}, false), reaction(thumbs, {"u"}, true)}
                                               << false << QJsonArray{reaction("🎉", {"x"}, false)};
    QTest::newRow("remove keeps others") << QJsonArray{reaction(thumbs, {"x", "u"}, true)} << false
                                         << QJsonArray{reaction(thumbs, {"x"}, false)};
    // Removing an emoji that is absent leaves the array untouched rather than adding an empty
    // entry.
    QTest::newRow("remove missing emoji")
        << QJsonArray{reaction("🎉", {"x"}, false)} << false << QJsonArray{reaction("🎉", {"x"}, false)};
}

void MessageRulesTest::reactionChange()
{
    QFETCH(QJsonArray, reactions);
    QFETCH(bool, add);
    QFETCH(QJsonArray, expected);
    QJsonObject message{{"id", "m"}, {"reactions", reactions}};
    // The message is changed in place. Comparing the whole array checks order, counts and flags
    // together.
    applyReactionChange(message, QStringLiteral("👍"), QStringLiteral("u"),
                        add ? ReactionChange::Add : ReactionChange::Remove);
    QCOMPARE(message.value("reactions").toArray(), expected);
}

void MessageRulesTest::reactionChoice()
{
    const QJsonObject message{{"reactions", QJsonArray{reaction("👍", {"u"}, true), reaction("🎉", {"x"}, false)}}};
    // Remove is chosen only when u is already listed for that emoji. An emoji present only for
    // others, or not present at all, gives Add.
    QCOMPARE(reactionChangeFor(message, "👍", "u"), ReactionChange::Remove);
    QCOMPARE(reactionChangeFor(message, "🎉", "u"), ReactionChange::Add);
    QCOMPARE(reactionChangeFor(message, "🚀", "u"), ReactionChange::Add);
}

void MessageRulesTest::slug_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("slug");
    // Expected slugs keep lower-case ASCII letters and digits, turn each run of anything else into
    // one hyphen, and have no hyphen at either end.
    QTest::newRow("example") << "Acme Inc."
                             << "acme-inc";
    QTest::newRow("trim and runs") << "  Big   Team!! 42 "
                                   << "big-team-42";
    // é and Ü count as separators, so "Café Über" splits into caf and ber.
    QTest::newRow("non-ascii as separators") << "Café Über"
                                             << "caf-ber";
    // A name with no ASCII letters or digits gives an empty slug.
    QTest::newRow("only symbols") << "***"
                                  << "";
}

void MessageRulesTest::slug()
{
    QFETCH(QString, name);
    QFETCH(QString, slug);
    QCOMPARE(organisationSlug(name), slug);
}

void MessageRulesTest::roleChoice_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("preselected");
    // The owner role is left out of the offered roles whatever its case. A member role, also
    // matched regardless of case, is preselected when it is offered; otherwise the first offered
    // role is.
    QTest::newRow("member preselected") << QStringList{"Owner", "Admin", "MEMBER"} << QStringList{"Admin", "MEMBER"}
                                        << "MEMBER";
    QTest::newRow("first offered") << QStringList{"owner", "Admin", "Guest"} << QStringList{"Admin", "Guest"}
                                   << "Admin";
    // With only an owner, nothing is offered and the preselected id is empty.
    QTest::newRow("only owner") << QStringList{"OWNER"} << QStringList{} << "";
}

void MessageRulesTest::roleChoice()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, offered);
    QFETCH(QString, preselected);
    QJsonArray roles;
    for (const QString &name : names)
        roles.append(QJsonObject{{"id", name}, {"name", name}});
    const InvitationRoleChoice choice = invitationRoleChoice(roles);
    QStringList offeredNames;
    for (const QJsonValue &role : choice.offered)
        offeredNames.append(role.toObject().value("name").toString());
    QCOMPARE(offeredNames, offered);
    QCOMPARE(choice.preselectedId, preselected);
}

void MessageRulesTest::channelOrder()
{
    // new has no last message, so its created_at stands in. That time is later than both other
    // channels' last messages, which puts new first. The rest order by last_message_at, newest
    // first.
    const QJsonArray channels{
        QJsonObject{{"id", "old"}, {"last_message_at", "2026-01-01"}, {"created_at", "2025"}},
        QJsonObject{{"id", "new"}, {"last_message_at", QJsonValue::Null}, {"created_at", "2026-02-01"}},
        QJsonObject{{"id", "mid"}, {"last_message_at", "2026-01-15"}, {"created_at", "2025"}}};
    QStringList ids;
    for (const QJsonValue &channel : sortChannelsByActivity(channels))
        ids.append(channel.toObject().value("id").toString());
    QCOMPARE(ids, (QStringList{"new", "mid", "old"}));
}

void MessageRulesTest::undoRestoresOnlyWhatChanged()
{
    QJsonValue list = messagelist::makeResult(messages({"b@02", "a@01"}), false, false);
    const QJsonValue before = list;
    // Row a gains a 👍 reaction, and inverseOf diffs the two states into a patch that undoes just
    // that change.
    messagelist::patchMessage(list, "a", [](QJsonObject &m) { applyReactionChange(m, "👍", "u", ReactionChange::Add); });
    const JsonPatch undo = JsonPatch::inverseOf(before, list);
    // A message arrives before the undo: rows shift, the undo still finds "a" by id.
    messagelist::insertMessage(list, messages({"c@03"}).at(0).toObject());
    undo.applyTo(list);
    QCOMPARE(idsOf(list), (QStringList{"c", "b", "a"}));
    const QJsonObject a = list.toObject().value("items").toArray().at(2).toObject();
    // c survives the undo and a is back to having no reactions key, so the patch touched only what
    // it recorded.
    QVERIFY(!a.contains("reactions"));
}

QTEST_GUILESS_MAIN(MessageRulesTest)
#include "tst_message_rules.moc"
