// The slate views' rules: the picker's search and rows, saving a typed title, slate tokens, and
// the editor's bracket, quote and search aids.
#include "slate/CodeEditing.h"
#include "slate/SlatePickerModel.h"
#include "slate/SlateRules.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace vantu::slate;

namespace {

// Builds one session record as the picker receives it from the server. An empty title falls back
// to the id "untitled" so every record still carries an id; the creation time defaults to a fixed
// instant and last_active_at defaults to null, which the edited-or-created rows rely on.
QJsonObject session(const QString &title, const QString &created = QStringLiteral("2024-05-01T10:00:00.000Z"),
                    const QJsonValue &lastActive = QJsonValue::Null)
{
    return {{"id", title.isEmpty() ? QStringLiteral("untitled") : title},
            {"title", title},
            {"status", "active"},
            {"active_connection_count", 0},
            {"created_at", created},
            {"last_active_at", lastActive}};
}

// Returns the first count records from six fixed titles in a fixed order, so count must not exceed
// six; pickerSearch uses five and six to sit on either side of the search threshold.
QJsonArray sessions(int count)
{
    const QStringList titles{"api notes", "Release plan", "Scratch", "SQL tuning", "Ideas", "Retro"};
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(session(titles.at(i)));
    return list;
}

// Reads the string under the role two past RecordRole for each visible row, in row order; the
// tests compare this list with the expected titles, so filtering and ordering are checked
// together.
QStringList titles(const SlatePickerModel &model)
{
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.data(model.index(row), SlatePickerModel::RecordRole + 2).toString();
    return shown;
}

} // namespace

// Data-driven checks of the slate rules as pure functions and of the picker model on its own, with
// no server or event loop involved.
class SlateRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void pickerSearch_data();
    void pickerSearch();
    void pickerRowFollowsItsRecord();
    void pickerTakesAListFromQml();
    void editedOrCreated_data();
    void editedOrCreated();
    void titleToSave_data();
    void titleToSave();
    void slateIds_data();
    void slateIds();
    void brackets_data();
    void brackets();
    void typingAids_data();
    void typingAids();
    void search_data();
    void search();
};

void SlateRulesTest::pickerSearch_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("showsSearch");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("emptyText");

    // With no records the empty text is the "no slates" message. With five records there is no
    // search field, and a query such as "zzz" is ignored rather than hiding every row.
    QTest::newRow("no slates") << 0 << "" << false << QStringList() << "No slates in this channel yet.";
    QTest::newRow("five: no search") << 5 << "" << false
                                     << QStringList{"api notes", "Release plan", "Scratch", "SQL tuning", "Ideas"}
                                     << "";
    QTest::newRow("five ignore a query") << 5 << "zzz" << false
                                         << QStringList{"api notes", "Release plan", "Scratch", "SQL tuning", "Ideas"}
                                         << "";
    // Six records is the first count that shows the search field. The query is trimmed and
    // compared without case, so "  API " finds "api notes". "re" keeps both matches in record
    // order. When nothing matches, the empty text quotes the query untrimmed, trailing space
    // included.
    QTest::newRow("six: search") << 6 << "" << true
                                 << QStringList{"api notes", "Release plan", "Scratch", "SQL tuning", "Ideas", "Retro"}
                                 << "";
    QTest::newRow("API finds api notes") << 6 << "  API " << true << QStringList{"api notes"} << "";
    QTest::newRow("part of a word, in order") << 6 << "re" << true << QStringList{"Release plan", "Retro"} << "";
    QTest::newRow("nothing matches") << 6 << "Zebra " << true << QStringList() << "No slates match \u201cZebra \u201d.";
}

void SlateRulesTest::pickerSearch()
{
    QFETCH(int, count);
    QFETCH(QString, query);
    QFETCH(bool, showsSearch);
    QFETCH(QStringList, shown);
    QFETCH(QString, emptyText);

    SlatePickerModel model;
    // The tester checks each reset and row change the model makes for consistency and turns
    // violations into QtTest failures, so a bad signal sequence fails the row even if the titles
    // come out right.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setSessionRecords(sessions(count));
    // The query is set after the records, so filtering must apply to records that are already
    // loaded.
    model.setQuery(query);
    QCOMPARE(model.showsSearch(), showsSearch);
    QCOMPARE(titles(model), shown);
    QCOMPARE(model.emptyText(), emptyText);
}

// Loads one record, then loads a changed copy with the same id. The row index taken earlier must
// read the new archived flag and connection count, and at least one dataChanged must list
// ArchivedRole.
void SlateRulesTest::pickerRowFollowsItsRecord()
{
    SlatePickerModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QJsonArray list{session(QStringLiteral("Notes"))};
    model.setSessionRecords(list);
    const QModelIndex row = model.index(0);
    QCOMPARE(model.data(row, SlatePickerModel::ArchivedRole).toBool(), false);
    QCOMPARE(model.data(row, SlatePickerModel::ConnectedRole).toInt(), 0);

    QJsonObject changed = list.at(0).toObject();
    changed["status"] = "archived";
    changed["active_connection_count"] = 2;
    QList<QList<int>> announced;
    // Collects the role list of every dataChanged emitted during the second load.
    connect(&model, &QAbstractItemModel::dataChanged,
            [&](const QModelIndex &, const QModelIndex &, const QList<int> &roles) { announced << roles; });
    model.setSessionRecords(QJsonArray{changed});
    QCOMPARE(model.data(row, SlatePickerModel::ArchivedRole).toBool(), true);
    QCOMPARE(model.data(row, SlatePickerModel::ConnectedRole).toInt(), 2);
    QVERIFY(std::any_of(announced.begin(), announced.end(),
                        [](const QList<int> &roles) { return roles.contains(SlatePickerModel::ArchivedRole); }));
}

// setSessions takes the QVariantList a QML property hands over, with each record as a map. It must
// show the same titles setSessionRecords would show for the same JSON.
void SlateRulesTest::pickerTakesAListFromQml()
{
    // What a QML property passes on: a list of maps, not a JSON array.
    SlatePickerModel model;
    model.setSessions(sessions(2).toVariantList());
    QCOMPARE(titles(model), (QStringList{"api notes", "Release plan"}));
}

// The record counts as edited only when last activity is more than five seconds after creation: 3
// s and exactly 5 s show the creation time, while 6 s shows the activity time. Null activity falls
// back to creation. A timestamp without milliseconds is still parsed, and it is shown exactly as
// given.
void SlateRulesTest::editedOrCreated_data()
{
    QTest::addColumn<QJsonValue>("lastActive");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QString>("shownTime");
    const QString created = QStringLiteral("2024-05-01T10:00:00.000Z");
    QTest::newRow("3 s after creation") << QJsonValue("2024-05-01T10:00:03.000Z") << false << created;
    QTest::newRow("exactly 5 s after") << QJsonValue("2024-05-01T10:00:05.000Z") << false << created;
    QTest::newRow("6 s after creation") << QJsonValue("2024-05-01T10:00:06.000Z") << true << "2024-05-01T10:00:06.000Z";
    QTest::newRow("no activity yet") << QJsonValue(QJsonValue::Null) << false << created;
    QTest::newRow("without milliseconds") << QJsonValue("2024-05-01T11:00:00Z") << true << "2024-05-01T11:00:00Z";
}

void SlateRulesTest::editedOrCreated()
{
    QFETCH(QJsonValue, lastActive);
    QFETCH(bool, edited);
    QFETCH(QString, shownTime);
    // Every row shares the same creation time, so only last_active_at varies.
    const QJsonObject record = session(QStringLiteral("x"), QStringLiteral("2024-05-01T10:00:00.000Z"), lastActive);
    QCOMPARE(wasEdited(record), edited);
    QCOMPARE(shownActivityTime(record), shownTime);
}

// An empty expected value means nothing is sent. Input is trimmed; blank input and input equal to
// the current title "Notes" after trimming both send nothing. 130 characters are cut to 120.
void SlateRulesTest::titleToSave_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved"); // empty: nothing is sent
    QTest::newRow("trimmed") << "  Plan  "
                             << "Plan";
    QTest::newRow("only spaces") << "   "
                                 << "";
    QTest::newRow("unchanged") << "Notes"
                               << "";
    QTest::newRow("unchanged after trimming") << " Notes "
                                              << "";
    QTest::newRow("long") << QString(130, u'x') << QString(120, u'x');
}

void SlateRulesTest::titleToSave()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    // The current title is always "Notes", which makes the unchanged rows comparable.
    QCOMPARE(vantu::slate::titleToSave(typed, QStringLiteral("Notes")), saved);
}

// Only the lower-case 36-character hyphenated form is valid. Upper case, 35 characters,
// surrounding braces and a trailing newline are all rejected, so the whole string must match.
void SlateRulesTest::slateIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("lower case") << "3f2b8c1e-9d4a-4b6f-8e2d-1a2b3c4d5e6f" << true;
    QTest::newRow("upper case") << "3F2B8C1E-9D4A-4B6F-8E2D-1A2B3C4D5E6F" << false;
    QTest::newRow("short") << "3f2b8c1e-9d4a-4b6f-8e2d-1a2b3c4d5e6" << false;
    QTest::newRow("braces") << "{3f2b8c1e-9d4a-4b6f-8e2d-1a2b3c4d5e6f}" << false;
    QTest::newRow("line break after") << "3f2b8c1e-9d4a-4b6f-8e2d-1a2b3c4d5e6f\n" << false;
}

void SlateRulesTest::slateIds()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(isSlateId(id), valid);
}

// The bracket is checked on either side of the caret. In "f(a, (b))", caret 1 lies before '(' at
// 1, whose partner is at 8; caret 9 lies after ')' at 8; caret 6 lies after '(' at 5, paired with
// 7. The search crosses line breaks. A bracket with no partner, as at 0 in "((a)", gives no match
// at all.
void SlateRulesTest::brackets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("bracket"); // -1: no match shown
    QTest::addColumn<int>("partner");
    QTest::newRow("before an opener") << "f(a, (b))" << 1 << 1 << 8;
    QTest::newRow("after a closer") << "f(a, (b))" << 9 << 8 << 1;
    QTest::newRow("nested, after opener") << "f(a, (b))" << 6 << 5 << 7;
    QTest::newRow("over lines") << "{\n  x\n}" << 0 << 0 << 6;
    QTest::newRow("unbalanced") << "((a)" << 0 << -1 << -1;
    QTest::newRow("no bracket") << "abc" << 1 << -1 << -1;
}

void SlateRulesTest::brackets()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, bracket);
    QFETCH(int, partner);
    const auto match = matchBracket(text, caret);
    // -1 stands in for "no match" in both columns.
    QCOMPARE(match ? match->first : -1, bracket);
    QCOMPARE(match ? match->second : -1, partner);
}

// The caret is an absolute position just before the inserted closer. "(" at 1 in "f" inserts "()"
// with caret 2. Wrapping "b" at 2..3 inserts "[b]" with caret 4. An opener or quote is not paired
// when a word character follows it or precedes a quote, as in "fx" and "don". A closer or quote
// only steps over an identical next character, moving the caret one place. A lone "(" therefore
// gets no aid for ")".
void SlateRulesTest::typingAids_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("kind"); // "", "pair", "step"
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<int>("caret");
    QTest::newRow("opener at the end") << "f"
                                       << "(" << 1 << 1 << "pair"
                                       << "()" << 2;
    QTest::newRow("opener before a word") << "fx"
                                          << "(" << 1 << 1 << ""
                                          << "" << 0;
    QTest::newRow("opener wraps a selection") << "a b"
                                              << "[" << 2 << 3 << "pair"
                                              << "[b]" << 4;
    QTest::newRow("closer steps over") << "()"
                                       << ")" << 1 << 1 << "step"
                                       << "" << 2;
    QTest::newRow("closer typed as is") << "("
                                        << ")" << 1 << 1 << ""
                                        << "" << 0;
    QTest::newRow("quote pair") << "x = "
                                << "\"" << 4 << 4 << "pair"
                                << "\"\"" << 5;
    QTest::newRow("apostrophe in a word") << "don"
                                          << "'" << 3 << 3 << ""
                                          << "" << 0;
    QTest::newRow("quote steps over") << "\"a\""
                                      << "\"" << 2 << 2 << "step"
                                      << "" << 3;
    QTest::newRow("ordinary character") << ""
                                        << "a" << 0 << 0 << ""
                                        << "" << 0;
}

void SlateRulesTest::typingAids()
{
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, kind);
    QFETCH(QString, inserted);
    QFETCH(int, caret);
    // Only the first character of typed is passed; every row types exactly one.
    const auto aid = typingAid(text, typed.front(), start, end);
    QCOMPARE(aid.has_value(), !kind.isEmpty());
    if (!aid)
        return;
    // Any kind other than StepOver is reported as "pair".
    QCOMPARE(aid->kind == TypingAid::Kind::StepOver ? QStringLiteral("step") : QStringLiteral("pair"), kind);
    QCOMPARE(aid->text, inserted);
    QCOMPARE(aid->caret, caret);
}

// Matches ignore case and sit at 0, 11 and 23. Forward search includes from itself and wraps past
// the end: from 24 it finds 0. Backward search looks strictly before from and wraps to the last
// match: from 0 it finds 23.
void SlateRulesTest::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<int>("found");
    // In "Alpha beta ALPHA gamma alpha".
    QTest::newRow("first, any case") << "alpha" << 0 << false << 0;
    QTest::newRow("next") << "alpha" << 1 << false << 11;
    QTest::newRow("wraps to the start") << "alpha" << 24 << false << 0;
    QTest::newRow("previous") << "alpha" << 11 << true << 0;
    QTest::newRow("previous wraps to the end") << "alpha" << 0 << true << 23;
    QTest::newRow("missing") << "delta" << 0 << false << -1;
}

void SlateRulesTest::search()
{
    QFETCH(QString, query);
    QFETCH(int, from);
    QFETCH(bool, backwards);
    QFETCH(int, found);
    const QString text = QStringLiteral("Alpha beta ALPHA gamma alpha");
    QCOMPARE(findText(text, query, from, backwards), found);
    // The count ignores case, so "ALPHA" matches all three spellings; it does not depend on the
    // row.
    QCOMPARE(countMatches(text, QStringLiteral("ALPHA")), 3);
}

QTEST_GUILESS_MAIN(SlateRulesTest)
#include "tst_slate_rules.moc"
