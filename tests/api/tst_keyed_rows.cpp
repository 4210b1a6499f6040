/*
 * Tests KeyedRows::apply, which moves a list model from its old rows to new ones matched by key.
 * RowsModel is a minimal list model that hands apply its rows, a key getter and a role differ.
 * Replica follows only the emitted signals, applies each one to its own copy and logs it, so a
 * wrong signal sequence shows up as a copy that differs from the model. Table cases pin exact
 * signal sequences, and a seeded random walk checks 4000 transitions.
 */
#include "api/KeyedRows.h"

#include <QAbstractItemModelTester>
#include <QAbstractListModel>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using vantu::api::KeyedRows;

namespace {

struct Row
{
    QString key;
    int first = 0;
    int second = 0;

    bool operator==(const Row &other) const = default;
};

enum Role { FirstRole = Qt::UserRole + 1, SecondRole };

class RowsModel : public QAbstractListModel
{
public:
    void setRows(QList<Row> next)
    {
        // The key getter returns a reference into the row. The differ returns the roles whose
        // values differ between an old and a new row with the same key; an empty list means no
        // change.
        KeyedRows::apply(
            *this, m_rows, std::move(next), [](const Row &row) -> const QString & { return row.key; },
            [](const Row &a, const Row &b) {
                QList<int> roles;
                if (a.first != b.first)
                    roles << FirstRole;
                if (a.second != b.second)
                    roles << SecondRole;
                return roles;
            });
    }
    const QList<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const Row &row = m_rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return row.key;
        case FirstRole:
            return row.first;
        case SecondRole:
            return row.second;
        }
        return {};
    }

private:
    // KeyedRows is made a friend so it can reach the model's non-public members while it edits
    // m_rows and emits the row signals.
    friend class vantu::api::KeyedRows;
    QList<Row> m_rows;
};

// "a b12" → a with (0, 0), b with (1, 2).
QList<Row> rowsOf(const QString &notation)
{
    QList<Row> rows;
    // Only single characters are read: the first is the key, and the next two digits give first
    // and second. For example, "c01" is c with (0, 1); a missing digit reads as 0.
    for (const QString &token : notation.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        rows.append({token.left(1), token.size() > 1 ? token.mid(1, 1).toInt() : 0,
                     token.size() > 2 ? token.mid(2, 1).toInt() : 0});
    return rows;
}

// Follows the model through its signals alone, the way a view does, and writes down what it heard.
class Replica
{
public:
    explicit Replica(RowsModel &model)
        : m_model(model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             m_log << QStringLiteral("insert %1-%2").arg(first).arg(last);
                             for (int row = first; row <= last; ++row)
                                 m_rows.insert(row, rowAt(row));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             m_log << QStringLiteral("remove %1-%2").arg(first).arg(last);
                             m_rows.remove(first, last - first + 1);
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &m_context,
                         [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                             m_log << QStringLiteral("move %1-%2>%3").arg(first).arg(last).arg(to);
                             const QList<Row> moved = m_rows.mid(first, last - first + 1);
                             m_rows.remove(first, last - first + 1);
                             // to is given in positions before the move. For a b c d with move
                             // 3-3>0, d is taken out and put back at 0. When to lies past the
                             // block, the block's size is subtracted, because taking the block out
                             // shifted the later rows up.
                             const int at = to > last ? to - int(moved.size()) : to;
                             for (qsizetype i = 0; i < moved.size(); ++i)
                                 m_rows.insert(at + i, moved.at(i));
                         });
        QObject::connect(
            &model, &QAbstractItemModel::dataChanged, &m_context,
            [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                QStringList names;
                for (int role : roles)
                    names << (role == FirstRole ? QStringLiteral("first") : QStringLiteral("second"));
                m_log << QStringLiteral("change %1-%2 %3").arg(from.row()).arg(to.row()).arg(names.join('+'));
                // Only roles that changed are named, on every row of the range.
                if (roles.isEmpty())
                    m_unchangedNamed = true;
                for (int row = from.row(); row <= to.row(); ++row) {
                    const Row now = rowAt(row);
                    for (int role : roles) {
                        int &shown = role == FirstRole ? m_rows[row].first : m_rows[row].second;
                        const int value = role == FirstRole ? now.first : now.second;
                        if (shown == value)
                            m_unchangedNamed = true;
                        shown = value;
                    }
                }
            });
    }

    const QList<Row> &rows() const { return m_rows; }
    QStringList takeLog() { return std::exchange(m_log, {}); }
    bool namedAnUnchangedRole() const { return m_unchangedNamed; }

private:
    Row rowAt(int row) const
    {
        const QModelIndex index = m_model.index(row);
        return {index.data().toString(), index.data(FirstRole).toInt(), index.data(SecondRole).toInt()};
    }

    RowsModel &m_model;
    QObject m_context;
    QList<Row> m_rows;
    QStringList m_log;
    bool m_unchangedNamed = false;
};

// Keeps the first row of each key, in order. For example, a1 c a2 b b3 gives a1 c b, the list that
// apply is expected to produce.
QList<Row> withoutRepeatedKeys(const QList<Row> &rows)
{
    QList<Row> kept;
    QSet<QString> seen;
    for (const Row &row : rows)
        if (!seen.contains(row.key)) {
            seen.insert(row.key);
            kept.append(row);
        }
    return kept;
}

// Returns true when the keys present in both lists keep their relative order: walking before,
// their positions in after must never decrease. In that case no move should be needed.
bool survivorsKeepTheirOrder(const QList<Row> &before, const QList<Row> &after)
{
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < after.size(); ++i)
        position.insert(after.at(i).key, i);
    qsizetype last = -1;
    for (const Row &row : before) {
        const qsizetype at = position.value(row.key, -1);
        if (at < 0)
            continue;
        if (at < last)
            return false;
        last = at;
    }
    return true;
}

} // namespace

class KeyedRowsTest : public QObject
{
    Q_OBJECT

private slots:
    void transitions_data();
    void transitions();
    void randomTransitions();
};

void KeyedRowsTest::transitions_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("heard");
    QTest::newRow("fill") << ""
                          << "a b c" << QStringList{"insert 0-2"};
    QTest::newRow("unchanged") << "a b12"
                               << "a b12" << QStringList{};
    // Removals are expected from the last range to the first, so the earlier indices stay valid;
    // insertions come in ascending order.
    QTest::newRow("ranges removed, last first") << "a b c d e"
                                                << "a d" << QStringList{"remove 4-4", "remove 1-2"};
    QTest::newRow("runs inserted") << "b d"
                                   << "a b c x d e" << QStringList{"insert 0-0", "insert 2-3", "insert 5-5"};
    QTest::newRow("neighbours move together") << "a b c d e"
                                              << "b c d e a" << QStringList{"move 1-4>0"};
    QTest::newRow("one row up") << "a b c d"
                                << "d a b c" << QStringList{"move 3-3>0"};
    // Adjacent rows with the same changed roles share one dataChanged, so a and b (first), c and d
    // (second) and e (both) give three signals.
    QTest::newRow("changes grouped by roles")
        << "a b c d e"
        << "a1 b1 c01 d01 e11" << QStringList{"change 0-1 first", "change 2-3 second", "change 4-4 first+second"};
    // The expected order is removes, then inserts, then moves, then changes. d and b go, leaving a
    // c; e is inserted at 0; c moves ahead of a; then c's first value changes.
    QTest::newRow("mixed") << "a b c d"
                           << "e c1 a"
                           << QStringList{"remove 3-3", "remove 1-1", "insert 0-0", "move 2-2>1", "change 1-1 first"};
    QTest::newRow("repeated key keeps its first row")
        << "a b"
        << "a1 c a2 b b3" << QStringList{"insert 1-1", "change 0-0 first"};
    QTest::newRow("emptied") << "a b"
                             << "" << QStringList{"remove 0-1"};
}

void KeyedRowsTest::transitions()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, heard);
    RowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    Replica replica(model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    model.setRows(rowsOf(before));
    // The log from filling the model with the before rows is dropped, so only the after transition
    // is compared.
    replica.takeLog();

    model.setRows(rowsOf(after));

    QCOMPARE(replica.takeLog(), heard);
    QCOMPARE(model.rows(), withoutRepeatedKeys(rowsOf(after)));
    QCOMPARE(replica.rows(), model.rows());
    QVERIFY(!replica.namedAnUnchangedRole());
    QCOMPARE(resets.size(), 0);
}

void KeyedRowsTest::randomTransitions()
{
    // Setting VANTU_TEST_SEED replays a given run; otherwise a fresh seed is generated and
    // printed.
    const quint32 seed = qEnvironmentVariableIsSet("VANTU_TEST_SEED") ? qEnvironmentVariable("VANTU_TEST_SEED").toUInt()
                                                                      : QRandomGenerator::global()->generate();
    qInfo("keyed rows seed: %u (set VANTU_TEST_SEED to repeat)", seed);
    QRandomGenerator random(seed);
    RowsModel model;
    // Fatal mode stops at the first inconsistency instead of carrying on through the remaining
    // steps.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Replica replica(model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);

    // Keys come from a small alphabet, so rows leave and come back.
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN");
    // Each step builds the next list from the current rows by random removals, value changes, a
    // few moves and additions, then checks the model and the replica against it.
    for (int step = 0; step < 4000; ++step) {
        const QString where = QStringLiteral("seed %1, step %2").arg(seed).arg(step);
        QList<Row> next = model.rows();
        // Removals, value changes, moves and new rows, each in some of the steps.
        const int removals = random.bounded(4) == 0 ? random.bounded(int(next.size()) + 1) : random.bounded(3);
        for (int i = 0; i < removals && !next.isEmpty(); ++i)
            next.removeAt(random.bounded(int(next.size())));
        for (Row &row : next)
            if (random.bounded(6) == 0)
                (random.bounded(2) ? row.first : row.second) = random.bounded(3);
        const bool shuffle = random.bounded(5) == 0;
        for (int i = 0; shuffle && i < 3 && next.size() > 1; ++i)
            next.move(random.bounded(int(next.size())), random.bounded(int(next.size())));
        // Up to five rows are added while the list has fewer than 30; otherwise none are added,
        // and the list never grows past 32.
        const int additions = random.bounded(int(next.size()) < 30 ? 6 : 1);
        for (int i = 0; i < additions && next.size() < 32; ++i) {
            // Sometimes a key already in the list: the later copy must be dropped.
            const QString key = alphabet.mid(random.bounded(int(alphabet.size())), 1);
            next.insert(random.bounded(int(next.size()) + 1), Row{key, random.bounded(3), random.bounded(3)});
        }
        const QList<Row> before = model.rows();
        const QList<Row> expected = withoutRepeatedKeys(next);
        const qsizetype movesBefore = moves.size();

        model.setRows(next);

        QVERIFY2(model.rows() == expected, qPrintable(where));
        QVERIFY2(replica.rows() == expected, qPrintable(where));
        QVERIFY2(!replica.namedAnUnchangedRole(), qPrintable(where));
        // When the surviving rows kept their order, any rowsMoved in this step fails the test.
        if (survivorsKeepTheirOrder(before, expected))
            QVERIFY2(moves.size() == movesBefore, qPrintable(where + QStringLiteral(": a move with the order kept")));
        replica.takeLog();
    }
    // Across all the steps, no reset and no layout change may be emitted.
    QCOMPARE(resets.size(), 0);
    QCOMPARE(layouts.size(), 0);
}

QTEST_GUILESS_MAIN(KeyedRowsTest)
#include "tst_keyed_rows.moc"
