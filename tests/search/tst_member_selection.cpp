// The new-message dialog's people: the signed-in user first with " (you)", the rest in server
// order, and picks kept in the order they were made.
#include "MemberSelection.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace vantu::ui;

namespace {

// A member record with a row id of "m-" plus the user id, the user id itself and a full name.
QJsonObject member(const QString &userId, const QString &name)
{
    return {{"id", "m-" + userId}, {"user_id", userId}, {"full_name", name}};
}

QStringList labels(const QList<MemberSelection::Row> &rows)
{
    QStringList out;
    for (const auto &row : rows)
        out.append(row.label);
    return out;
}

} // namespace

class TestMemberSelection : public QObject
{
    Q_OBJECT

private slots:
    void selfComesFirst_data()
    {
        QTest::addColumn<QString>("selfId");
        QTest::addColumn<QStringList>("labels");
        // The signed-in user moves to the front with " (you)" added, and the others keep their
        // input order. In every row the record holding only an id is left out, so four records
        // give three labels.
        QTest::newRow("self in the middle") << "u2" << QStringList{"Bo Chan (you)", "Ann Lee", "Cy Dunn"};
        QTest::newRow("self not a member") << "u9" << QStringList{"Ann Lee", "Bo Chan", "Cy Dunn"};
        // With an empty self id nobody is marked or moved.
        QTest::newRow("nobody signed in") << "" << QStringList{"Ann Lee", "Bo Chan", "Cy Dunn"};
    }
    void selfComesFirst()
    {
        QFETCH(QString, selfId);
        QFETCH(QStringList, labels);
        const QJsonArray members{member("u1", "Ann Lee"), member("u2", "Bo Chan"), QJsonObject{{"id", "broken"}},
                                 member("u3", "Cy Dunn")};
        QCOMPARE(::labels(MemberSelection::orderedRows(members, selfId)), labels);
    }

    void picksKeepTheirOrderAndChangeOneRow()
    {
        MemberSelection selection;
        // The tester checks that every model change below emits consistent signals.
        QAbstractItemModelTester tester(&selection);
        // The self id is set before the records, so row 0 is already Bo Chan.
        selection.setSelfId("u2");
        selection.setRecords({member("u1", "Ann Lee"), member("u2", "Bo Chan"), member("u3", "Cy Dunn")});
        QCOMPARE(selection.count(), 3);
        QCOMPARE(selection.index(0).data(MemberSelection::LabelRole).toString(), QString("Bo Chan (you)"));

        QSignalSpy changed(&selection, &QAbstractItemModel::dataChanged);
        // Toggling rows 2, 0 and 1 picks u3, u2 and u1 in that order, which is pick order, not row
        // order. Each toggle emits exactly one dataChanged, and the first is for row 2.
        selection.toggle(2);
        selection.toggle(0);
        selection.toggle(1);
        QCOMPARE(selection.selected(), QStringList({"u3", "u2", "u1"}));
        QCOMPARE(changed.size(), 3);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
        QVERIFY(selection.index(2).data(MemberSelection::PickedRole).toBool());

        // Un-picking u2 drops only that id and leaves the order of the others as it was.
        selection.toggle(0);
        QCOMPARE(selection.selected(), QStringList({"u3", "u1"}));
        QVERIFY(!selection.index(0).data(MemberSelection::PickedRole).toBool());

        // A new answer keeps the picks by user id.
        selection.setRecords({member("u3", "Cy Dunn"), member("u1", "Ann Lee")});
        // Row 0 is now Cy Dunn, u3, and it is still shown as picked.
        QVERIFY(selection.index(0).data(MemberSelection::PickedRole).toBool());
        // clear drops every pick.
        selection.clear();
        QCOMPARE(selection.selected(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestMemberSelection)
#include "tst_member_selection.moc"
