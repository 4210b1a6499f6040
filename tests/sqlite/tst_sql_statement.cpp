/*
 * Exercises the SQLite wrapper against a fresh table t (text key, non-null integer) in a temporary
 * directory. It covers binding by index, by name and in order, reading columns back, failures
 * raised as SqlError, reuse of cached statements, and transactions that undo their work unless
 * committed. init runs before every test function, so each one starts from an empty t on the same
 * database file. Binding is checked by selecting SQLite's own typeof and quote of the bound
 * parameter, so SQLite reports the stored type and value, not the wrapper's readers. countRows is
 * used after failures to show that nothing was written.
 */
#include "sqlite/SqlConnection.h"
#include "sqlite/SqlError.h"
#include "sqlite/SqlStatement.h"
#include "sqlite/SqlTransaction.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <sqlite3.h>

using namespace vantu::sqlite;

using Binder = std::function<void(SqlStatement &)>;
// Registers the std::function alias with Qt's meta-type system, so QTest data columns can carry
// one binding or action per row.
Q_DECLARE_METATYPE(Binder)

class TestSqlStatement : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function. m_dir lives as long as the test object, so every test reuses
    // the same file, and the DROP gives each one an empty t. Both statements must run, or later
    // inserts would find no table.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_db = std::make_unique<SqlConnection>(m_dir.filePath(QStringLiteral("test.sqlite")));
        m_db->exec("DROP TABLE IF EXISTS t; CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER NOT NULL)");
    }

    // What each way of binding stores, read back as SQLite's type and literal of the value.
    void bindsStoreValues_data()
    {
        QTest::addColumn<Binder>("bind");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("literal");

        // A default-constructed QString is null, unlike the empty string built from an empty
        // Latin-1 literal below. The rows show that bind stores the two differently, while
        // bindText and bindAll store both as empty text.
        const QString nullText;
        QTest::newRow("null QString by index is NULL")
            << Binder([=](SqlStatement &s) { s.bind(1, nullText); }) << "null"
            << "NULL";
        QTest::newRow("empty QString by index is text")
            << Binder([](SqlStatement &s) { s.bind(1, QString(QLatin1String(""))); }) << "text"
            << "''";
        QTest::newRow("text keeps its characters")
            << Binder([](SqlStatement &s) { s.bind(1, QStringLiteral("it's ü ✓")); }) << "text"
            << "'it''s ü ✓'";
        QTest::newRow("nullopt is NULL") << Binder([](SqlStatement &s) { s.bind(1, std::optional<QString>()); })
                                         << "null"
                                         << "NULL";
        QTest::newRow("bindText of a null string is text")
            << Binder([=](SqlStatement &s) { s.bindText(1, nullText); }) << "text"
            << "''";
        // -9007199254740993 is -2^53 - 1, which no double can hold exactly. The row shows the
        // value stays a 64-bit integer all the way through.
        QTest::newRow("integer") << Binder([](SqlStatement &s) { s.bind(1, qint64(-9007199254740993)); }) << "integer"
                                 << "-9007199254740993";
        // A default QByteArray is null, yet it must arrive as a zero-length blob, not as NULL.
        QTest::newRow("empty blob is a value") << Binder([](SqlStatement &s) { s.bindBlob(1, QByteArray()); }) << "blob"
                                               << "X''";
        QTest::newRow("blob keeps its bytes")
            << Binder([](SqlStatement &s) { s.bindBlob(1, QByteArray("\x00\xff", 2)); }) << "blob"
            << "X'00FF'";
        // The query uses :v twice, and SQLite gives repeated names one shared index. Binding that
        // index once therefore fills both typeof and quote.
        QTest::newRow("by name") << Binder([](SqlStatement &s) { s.bind(s.parameterIndex(":v"), qint64(7)); })
                                 << "integer"
                                 << "7";
        // bindAll binds its arguments from index 1 onward; :v is the only parameter, so it is
        // index 1.
        QTest::newRow("in order: null QString is text")
            << Binder([=](SqlStatement &s) { s.bindAll(nullText); }) << "text"
            << "''";
        QTest::newRow("in order: bool") << Binder([](SqlStatement &s) { s.bindAll(true); }) << "integer"
                                        << "1";
        QTest::newRow("in order: nullptr") << Binder([](SqlStatement &s) { s.bindAll(nullptr); }) << "null"
                                           << "NULL";
        QTest::newRow("in order: null QVariant") << Binder([](SqlStatement &s) { s.bindAll(QVariant()); }) << "null"
                                                 << "NULL";
        QTest::newRow("in order: integer QVariant")
            << Binder([](SqlStatement &s) { s.bindAll(QVariant(42)); }) << "integer"
            << "42";
        // A QByteArray argument becomes a blob, while a C string literal on the next row becomes
        // text.
        QTest::newRow("in order: bytes are a blob")
            << Binder([](SqlStatement &s) { s.bindAll(QByteArray("ab")); }) << "blob"
            << "X'6162'";
        QTest::newRow("in order: C string") << Binder([](SqlStatement &s) { s.bindAll("x"); }) << "text"
                                            << "'x'";
    }

    // The query yields exactly one row, so the second next must return false. quote doubles single
    // quotes inside text and writes blobs as X'..' hex, which the expected literals follow.
    void bindsStoreValues()
    {
        QFETCH(Binder, bind);
        QFETCH(QString, type);
        QFETCH(QString, literal);

        SqlStatement statement = m_db->prepare("SELECT typeof(:v), quote(:v)");
        bind(statement);
        QVERIFY(statement.next());
        QCOMPARE(statement.text(0), type);
        QCOMPARE(statement.text(1), literal);
        QVERIFY(!statement.next());
    }

    void readsColumns()
    {
        // Column 0 is SQL NULL and column 1 is an empty string, so the two cases can be told apart
        // below.
        SqlStatement row = m_db->prepareOnce("SELECT NULL, '', 'a', 5, X'0001'");
        QVERIFY(row.next());
        QCOMPARE(row.columnCount(), 5);
        QVERIFY(row.isNull(0));
        // A NULL column reads as a null QString through text and as nullopt through optionalText.
        QVERIFY(row.text(0).isNull());
        QCOMPARE(row.optionalText(0), std::nullopt);
        QVERIFY(!row.isNull(1));
        // An empty string is not NULL, so optionalText gives a present value. QString comparison
        // treats null and empty as equal, so this check does not say which of the two the value
        // is.
        QCOMPARE(row.optionalText(1), std::optional<QString>(QString()));
        QCOMPARE(row.text(2), QStringLiteral("a"));
        QCOMPARE(row.integer(3), qint64(5));
        QCOMPARE(row.blob(4), QByteArray("\x00\x01", 2));
    }

    // Each failure throws with SQLite's code and message instead of going on silently.
    void failuresThrow_data()
    {
        // Each row acts on the two-parameter insert prepared in failuresThrow. It names the
        // primary result code and a piece of the message that the thrown SqlError must carry.
        QTest::addColumn<Binder>("act");
        QTest::addColumn<int>("primaryCode");
        QTest::addColumn<QString>("message");

        // Index 3 lies past ?2, the statement's last parameter.
        QTest::newRow("parameter index past the last")
            << Binder([](SqlStatement &s) { s.bind(3, qint64(1)); }) << SQLITE_RANGE << "column index out of range";
        // An unknown name is also expected as SQLITE_RANGE, with the name itself in the message.
        QTest::newRow("unknown parameter name")
            << Binder([](SqlStatement &s) { s.parameterIndex(":missing"); }) << SQLITE_RANGE << ":missing";
        // bind and bindNull return the statement, so calls chain. The NULL fails only when run
        // steps the insert, because binding does not check the NOT NULL column.
        QTest::newRow("NOT NULL violated when stepped")
            << Binder([](SqlStatement &s) { s.bind(1, QStringLiteral("a")).bindNull(2).run(); }) << SQLITE_CONSTRAINT
            << "NOT NULL";
    }

    void failuresThrow()
    {
        QFETCH(Binder, act);
        QFETCH(int, primaryCode);
        QFETCH(QString, message);

        SqlStatement insert = m_db->prepare("INSERT INTO t (id, n) VALUES (?1, ?2)");
        try {
            act(insert);
            QFAIL("no SqlError thrown");
        } catch (const SqlError &error) {
            // SQLite's extended result codes keep the primary code in the low byte, so masking
            // with 0xff makes, for example, an extended constraint code compare equal to
            // SQLITE_CONSTRAINT.
            QCOMPARE(error.code() & 0xff, primaryCode);
            QVERIFY2(QString::fromUtf8(error.what()).contains(message), error.what());
            QVERIFY(!error.isCorruption());
        }
        // Whichever step failed, no row may have been inserted.
        QCOMPARE(countRows(), 0);
    }

    void prepareFailureNamesTheError()
    {
        // Both the cached and the one-off prepare paths must throw on the misspelt keyword, with
        // SQLite's syntax error text.
        for (const bool cached : {true, false}) {
            try {
                if (cached)
                    m_db->prepare("SELEC 1");
                else
                    m_db->prepareOnce("SELEC 1");
                QFAIL("no SqlError thrown");
            } catch (const SqlError &error) {
                QCOMPARE(error.code() & 0xff, SQLITE_ERROR);
                QVERIFY2(QByteArray(error.what()).contains("syntax error"), error.what());
            }
        }
    }

    // A kept statement is handed out again clean: earlier parameters and a half-read result are gone.
    void cachedStatementStartsClean()
    {
        m_db->exec("INSERT INTO t VALUES ('a', 1), ('b', 2)");
        {
            // With ?1 IS NULL, an unbound parameter matches every row. This first use binds 'b'
            // and reads only one row, leaving the statement in the middle of its result when it
            // goes out of scope at the closing brace.
            SqlStatement rows = m_db->prepare("SELECT n FROM t WHERE id = ?1 OR ?1 IS NULL ORDER BY n");
            rows.bind(1, QStringLiteral("b"));
            QVERIFY(rows.next());
            QCOMPARE(rows.integer(0), qint64(2));
        }
        // The SQL text is the same, so prepare can hand back the kept statement. With nothing
        // bound, both rows match and ORDER BY n yields 1 first. A leftover 'b' would have yielded
        // 2, and a leftover read position would have skipped a row.
        SqlStatement again = m_db->prepare("SELECT n FROM t WHERE id = ?1 OR ?1 IS NULL ORDER BY n");
        QVERIFY(again.next());
        QCOMPARE(again.integer(0), qint64(1));

        // reset lets the statement be bound again and stepped from the start. 'a' matches one row,
        // so the second next finds none.
        again.reset();
        again.bind(1, QStringLiteral("a"));
        QVERIFY(again.next());
        QCOMPARE(again.integer(0), qint64(1));
        QVERIFY(!again.next());
    }

    void transactionRollsBackUnlessCommitted()
    {
        {
            // The transaction is destroyed at the closing brace without commit, which must undo
            // the insert; changes still reports the one row while inside it.
            SqlTransaction transaction(*m_db);
            m_db->exec("INSERT INTO t VALUES ('a', 1)");
            QCOMPARE(m_db->changes(), 1);
        }
        QCOMPARE(countRows(), 0);
        {
            // This time commit comes before destruction, so the row stays.
            SqlTransaction transaction(*m_db);
            m_db->exec("INSERT INTO t VALUES ('a', 1)");
            transaction.commit();
        }
        QCOMPARE(countRows(), 1);
    }

    void damagedFileIsCorruption()
    {
        const QString path = m_dir.filePath(QStringLiteral("damaged.sqlite"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 bytes of one repeated character cannot start with a SQLite file header. Either
        // opening the connection or the first query must throw, so both happen inside the try, and
        // the error must count as corruption.
        file.write(QByteArray(4096, 'x'));
        file.close();
        try {
            SqlConnection damaged(path);
            damaged.exec("SELECT * FROM sqlite_master");
            QFAIL("no SqlError thrown");
        } catch (const SqlError &error) {
            QVERIFY(error.isCorruption());
        }
    }

private:
    // Returns the number of rows in t, or -1 if the count query gives no row.
    int countRows()
    {
        SqlStatement count = m_db->prepare("SELECT COUNT(*) FROM t");
        return count.next() ? int(count.integer(0)) : -1;
    }

    // Outlives every test function, so all of them share one database file inside it.
    QTemporaryDir m_dir;
    // Recreated by init before each test.
    std::unique_ptr<SqlConnection> m_db;
};

// Uses a core application without a GUI, since nothing here opens a window.
QTEST_GUILESS_MAIN(TestSqlStatement)
#include "tst_sql_statement.moc"
