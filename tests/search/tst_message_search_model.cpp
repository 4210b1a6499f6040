// The message search model: the debounce on a manual timer, the two-character rule, this device's
// rows at once and the server's merged in by message id, stale answers dropped, and the state the
// dialog shows.
#include "MessageSearchModel.h"
#include "SearchDebounce.h"

#include "data/LocalSearchMerge.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace vantu::ui;

namespace {

// Stands in for the model's timer. restart only records the delay and the callback, and the test
// fires it by calling elapse.
class ManualDebounce final : public SearchDebounce
{
public:
    void restart(int ms, std::function<void()> fire) override
    {
        lastDelay = ms;
        pending = std::move(fire);
    }
    // After cancel, elapse fires nothing.
    void cancel() override { pending = nullptr; }
    void elapse()
    {
        // The callback is taken out before it runs, so a second elapse does nothing. A restart
        // made from inside the callback keeps its own pending call.
        auto fire = std::exchange(pending, nullptr);
        if (fire)
            fire();
    }
    std::function<void()> pending;
    int lastDelay = 0;
};

// Builds a search row: the message is nested under "message" with a creation time at the given
// second, next to the channel's name and type.
QJsonObject row(const QString &id, int second, const QString &body = "text")
{
    const QString time = QDateTime(QDate(2026, 3, 1), QTime(9, 0, second), Qt::UTC).toString(Qt::ISODateWithMs);
    return {{"message", QJsonObject{{"id", id}, {"channel_id", "c1"}, {"body", body}, {"created_at", time}}},
            {"channel_name", "general"},
            {"channel_type", "public"}};
}

// Records one search request: the query, plus the callback for whichever side was asked. The other
// callback stays empty.
struct Asked
{
    QString query;
    std::function<void(const QJsonArray &)> device;
    std::function<void(const std::optional<QJsonArray> &)> server;
};

} // namespace

class TestMessageSearchModel : public QObject
{
    Q_OBJECT

    MessageSearchModel *m_model = nullptr;
    ManualDebounce *m_timer = nullptr;
    QList<Asked> m_device;
    QList<Asked> m_server;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    // Lists the ids of the model's flattened records in order, marking rows that came only from
    // this device with "*".
    QStringList shown() const
    {
        QStringList out;
        for (int i = 0; i < m_model->count(); ++i) {
            const QJsonObject record = m_model->recordAt(i).toObject();
            out.append(record.value("id").toString() + (record.value("from_device").toBool() ? "*" : ""));
        }
        return out;
    }

private slots:
    // Each test gets a new model with the manual timer. Both searches are replaced by recorders,
    // so the test can answer them later, in any order, or not at all. An org id is set so a query
    // can start a search.
    void init()
    {
        m_device.clear();
        m_server.clear();
        m_model = new MessageSearchModel(this);
        m_tester = std::make_unique<QAbstractItemModelTester>(m_model);
        auto timer = std::make_unique<ManualDebounce>();
        m_timer = timer.get();
        m_model->setDebounce(std::move(timer));
        m_model->setSearches(
            [this](const QString &, const QString &q, QObject *, MessageSearchModel::Rows done) {
                m_device.append({q, std::move(done), {}});
            },
            [this](const QString &, const QString &q, QObject *, MessageSearchModel::ServerRows done) {
                m_server.append({q, {}, std::move(done)});
            });
        m_model->setOrgId("o1");
    }
    void cleanup()
    {
        // The tester is dropped first, while the model it watches still exists.
        m_tester.reset();
        delete m_model;
    }

    void shortTextAsksNothingAndQuickTypingAsksOnce()
    {
        QVERIFY(m_model->tooShort());
        // One character is too short even after the wait, so neither side is asked.
        m_model->setText("a");
        m_timer->elapse();
        QVERIFY(m_model->tooShort());
        QVERIFY(m_server.isEmpty() && m_device.isEmpty());

        m_model->setText(" a");
        // The second setText replaces the pending call. The text trims to "ab", two characters,
        // which is enough. Two elapses still give a single request per side, because the second
        // finds nothing pending.
        m_model->setText(" ab ");
        QCOMPARE(m_timer->lastDelay, MessageSearchModel::SEARCH_DEBOUNCE_MS);
        QVERIFY(m_server.isEmpty()); // nothing before the wait is over
        m_timer->elapse();
        m_timer->elapse();
        QCOMPARE(m_server.size(), 1);
        QCOMPARE(m_server.first().query, QString("ab"));
        QCOMPARE(m_device.size(), 1);
        QVERIFY(!m_model->tooShort());
        // The model keeps searching while the answers are outstanding.
        QVERIFY(m_model->searching());
    }

    void deviceRowsShowFirstAndServerRowsMergeByMessage()
    {
        m_model->setText("needle");
        m_timer->elapse();
        // This device's rows appear at once, starred. The model still searches because the server
        // has not answered.
        m_device.first().device({row("m2", 2), row("m1", 1)});
        QCOMPARE(shown(), QStringList({"m2*", "m1*"}));
        QVERIFY(m_model->searching());
        QVERIFY(!m_model->empty());

        // The server's answer merges by message id, newest first. m3 is new, m2 is replaced by the
        // server's version with body "edited" and no star, and m1, which only this device found,
        // stays starred.
        m_server.first().server(QJsonArray{row("m3", 3), row("m2", 2, "edited")});
        QCOMPARE(shown(), QStringList({"m3", "m2", "m1*"}));
        QCOMPARE(m_model->recordAt(1).toObject().value("body").toString(), QString("edited"));
        QVERIFY(!m_model->searching());
        QVERIFY(!m_model->deviceOnly());
    }

    void staleAnswersAreDropped()
    {
        m_model->setText("first");
        m_timer->elapse();
        m_model->setText("second");
        m_timer->elapse();
        // Both callbacks belong to the superseded query "first", so their rows are ignored.
        m_server.first().server(QJsonArray{row("old", 1)});
        m_device.first().device({row("old", 1)});
        QCOMPARE(shown(), QStringList());
        // Empty answers to the current query leave the model empty.
        m_device.last().device({});
        m_server.last().server(QJsonArray{});
        QVERIFY(m_model->empty());
        QCOMPARE(m_model->query(), QString("second"));
    }

    void serverFailureSearchesThisDeviceOnly()
    {
        m_model->setText("needle");
        m_timer->elapse();
        // A server answer without rows means failure. The model then relies on this device alone
        // and stops searching.
        m_server.first().server(std::nullopt);
        QVERIFY(m_model->deviceOnly());
        QVERIFY(!m_model->searching());
        QVERIFY(!m_model->empty()); // this device has not answered yet
        m_device.first().device({row("m1", 1)});
        QCOMPARE(shown(), QStringList({"m1*"}));

        // clear empties the text and the rows and resets the device-only state.
        m_model->clear();
        QCOMPARE(shown(), QStringList());
        QVERIFY(m_model->tooShort());
        QVERIFY(!m_model->deviceOnly());
        QCOMPARE(m_model->text(), QString());
    }

    // Rows only the server found name their mentions from the organisation's members, as the
    // message row's chips do; the names follow the member list when it arrives.
    void serverRowsNameMentions()
    {
        const QString ann = "0b6f9a3e-5d2c-4f1a-9e8b-7c6d5e4f3a2b";
        const QString gone = "9c1d2e3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f";
        m_model->setText("needle");
        m_timer->elapse();
        // Mention markup in rows only the server found is replaced before the member list arrives:
        // each braced id reads "@someone", and the plain address stays as written.
        m_server.first().server(QJsonArray{row("s", 1, "ask @{" + ann + "} or @{" + gone + "}, @tom@acme.example")});
        QCOMPARE(m_model->recordAt(0)["body"].toString(), QString("ask @someone or @someone, @tom@acme.example"));
        // Ann's name is inserted verbatim, markup included, and the id nobody knows stays
        // "@someone". Tom has an empty full name, so his address is matched regardless of case and
        // shown in the casing of his member record's email. raw_body keeps the original text.
        m_model->setMembers({QJsonObject{{"user_id", ann}, {"full_name", "Ann <b>Lee</b>"}},
                             QJsonObject{{"user_id", "u-tom"}, {"full_name", ""}, {"email", "Tom@acme.example"}}});
        QCOMPARE(m_model->recordAt(0)["body"].toString(),
                 QString("ask @Ann <b>Lee</b> or @someone, @Tom@acme.example"));
        QCOMPARE(m_model->recordAt(0)["raw_body"].toString(),
                 "ask @{" + ann + "} or @{" + gone + "}, @tom@acme.example");
    }

    void mentionsReadAsNamesWhileTheBodyIsUnchanged()
    {
        QJsonObject device = row("a", 1, "hi @{u1}");
        device.insert("body_text", "hi @Ann Lee");
        QJsonObject edited = row("b", 2, "now @{u1}");
        QJsonObject stale = row("b", 2, "was @{u1}");
        stale.insert("body_text", "was @Ann Lee");
        // Device row a has a readable body_text, and the server's a has the same raw body, so the
        // merged a shows "hi @Ann Lee" but is not starred. The server's b differs from the stale
        // device copy, so the server body wins and the device's body_text is dropped. b is newer
        // and comes first.
        const QJsonArray merged = vantu::data::mergeSearchRows({device, stale}, {row("a", 1, "hi @{u1}"), edited});
        QCOMPARE(merged.at(0)["body"].toString(), QString("now @{u1}"));
        QCOMPARE(merged.at(1)["body"].toString(), QString("hi @Ann Lee"));
        QVERIFY(!merged.at(1)["from_device"].toBool());
    }

    void mergeKeepsOneRowPerMessage_data()
    {
        QTest::addColumn<QJsonArray>("device");
        QTest::addColumn<QJsonArray>("server");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("both empty") << QJsonArray() << QJsonArray() << QStringList();
        QTest::newRow("same rows") << QJsonArray{row("a", 1), row("b", 2)} << QJsonArray{row("b", 2), row("a", 1)}
                                   << QStringList{"b", "a"};
        QTest::newRow("interleaved") << QJsonArray{row("d", 4), row("b", 2)} << QJsonArray{row("c", 3), row("a", 1)}
                                     << QStringList{"d*", "c", "b*", "a"};
        QTest::newRow("equal times by id")
            << QJsonArray{row("x", 1)} << QJsonArray{row("y", 1)} << QStringList{"y", "x*"};
        QTest::newRow("row without id dropped")
            << QJsonArray{QJsonObject{{"message", QJsonObject()}}} << QJsonArray{row("a", 1)} << QStringList{"a"};
    }
    void mergeKeepsOneRowPerMessage()
    {
        QFETCH(QJsonArray, device);
        QFETCH(QJsonArray, server);
        QFETCH(QStringList, ids);
        QStringList out;
        for (const QJsonValue &merged : vantu::data::mergeSearchRows(device, server)) {
            const QJsonObject record = merged.toObject();
            // Merged records are flat: the message's fields, such as id, sit at the top level next
            // to from_device, while the input rows nest them under "message".
            out.append(record.value("id").toString() + (record.value("from_device").toBool() ? "*" : ""));
        }
        QCOMPARE(out, ids);
    }
};

QTEST_MAIN(TestMessageSearchModel)
#include "tst_message_search_model.moc"
