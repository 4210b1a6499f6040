/*
 * Checks that CachedListModel turns each new list of records into row inserts, removes, moves and
 * data changes instead of a reset, and that it follows a query cache entry. The diff test applies
 * a before layout and then an after layout, counts the structural signals, and compares the shown
 * ids and records with the after list. QAbstractItemModelTester watches the model for consistency
 * throughout.
 */
#include "ApiTestEnvironment.h"

#include "api/CachedListModel.h"
#include "api/ChatEndpoints.h"
#include "api/MessageListRules.h"
#include "api/NetworkStatus.h"
#include "api/QueryCache.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace vantu::api;

namespace {

QJsonArray rows(const QString &layout)
{
    // "a b c" → records with ids a, b, c; "b*" marks a changed body.
    QJsonArray items;
    for (const QString &token : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool changed = token.endsWith(QLatin1Char('*'));
        const QString id = changed ? token.chopped(1) : token;
        // An edited record keeps its id and gets the body "<id> edited", so it differs from the
        // plain record only in its body.
        items.append(QJsonObject{{"id", id}, {"body", changed ? id + QStringLiteral(" edited") : id}});
    }
    return items;
}

QStringList idsIn(const CachedListModel &model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.data(model.index(row), CachedListModel::RecordRole + 1).toString());
    return ids;
}

} // namespace

class CachedListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void diff_data();
    void diff();
    void patchIsOneDataChanged();
    void followsCacheEntry();
};

void CachedListModelTest::diff_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("inserts");
    QTest::addColumn<int>("removes");
    QTest::addColumn<int>("moves");
    // The counts are signals, not rows. In "fill", a, b and c arrive in one rowsInserted. In
    // "mixed", b and d are not adjacent, so they need two rowsRemoved, while e is inserted and c
    // moves ahead of a.
    QTest::newRow("fill") << ""
                          << "a b c" << 1 << 0 << 0;
    QTest::newRow("prepend") << "b c"
                             << "a b c" << 1 << 0 << 0;
    QTest::newRow("older page appended") << "a b"
                                         << "a b c d" << 1 << 0 << 0;
    QTest::newRow("remove middle") << "a b c d"
                                   << "a d" << 0 << 1 << 0;
    QTest::newRow("replace all") << "a b"
                                 << "c d" << 1 << 1 << 0;
    QTest::newRow("move") << "a b c"
                          << "c a b" << 0 << 0 << 1;
    QTest::newRow("mixed") << "a b c d"
                           << "e c* a" << 1 << 2 << 1;
    QTest::newRow("empty") << "a b"
                           << "" << 0 << 1 << 0;
}

void CachedListModelTest::diff()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, inserts);
    QFETCH(int, removes);
    QFETCH(int, moves);
    CachedListModel model({"id", "body"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The first setItems runs before the spies exist, so only the before-to-after transition is
    // counted.
    model.setItems(rows(before));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setItems(rows(after));
    QStringList expected;
    for (const QString &token : after.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        expected.append(token.endsWith(QLatin1Char('*')) ? token.chopped(1) : token);
    QCOMPARE(idsIn(model), expected);
    QCOMPARE(inserted.count(), inserts);
    QCOMPARE(removed.count(), removes);
    QCOMPARE(moved.count(), moves);
    // No case may fall back to a model reset.
    QCOMPARE(reset.count(), 0);
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.recordAt(row), rows(after).at(row));
}

void CachedListModelTest::patchIsOneDataChanged()
{
    CachedListModel model({"id", "body"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setItems(rows("a b c d"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setItems(rows("a b* c* d"));
    // Rows b and c change and are adjacent, so the test expects one dataChanged spanning rows 1 to
    // 2 and no inserts.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.first().at(1).toModelIndex().row(), 2);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(model.data(model.index(1), CachedListModel::RecordRole + 2).toString(), QStringLiteral("b edited"));
    QCOMPARE(model.roleNames().value(CachedListModel::RecordRole), QByteArray("record"));
}

void CachedListModelTest::followsCacheEntry()
{
    // The cache is fed directly through upsert and patch, so nothing in this test needs a server
    // to answer on this port.
    ApiTestEnvironment env(QStringLiteral("http://127.0.0.1:1"));
    NetworkStatus network(false);
    QueryCache cache(env.requests, nullptr, &network);
    addChatEndpoints(cache, {});
    const QJsonObject channel{{"orgId", "o"}, {"channelId", "c"}};
    CachedListModel model({"id", "body"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The model watches the listMessages entry for this channel and takes its rows from the items
    // field.
    model.setSource(&cache, cache.queryKey("listMessages", channel), QStringLiteral("items"));
    cache.upsertQueryResult("listMessages", channel, messagelist::makeResult(rows("b a"), true, false));
    QCOMPARE(idsIn(model), (QStringList{"b", "a"}));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Patching the entry to put c in front must reach the model as a single row insert.
    cache.patchQueryResult("listMessages", channel, [](QJsonValue &list) {
        messagelist::insertMessage(list, QJsonObject{{"id", "c"}, {"body", "c"}});
    });
    QCOMPARE(idsIn(model), (QStringList{"c", "b", "a"}));
    QCOMPARE(inserted.count(), 1);
}

QTEST_GUILESS_MAIN(CachedListModelTest)
#include "tst_cached_list_model.moc"
