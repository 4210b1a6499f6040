// The composer's rules: attachment sizes and labels, the body a send hands over, the mention
// filter and list, and the placeholder.
#include "ComposerRules.h"
#include "MentionListModel.h"

#include "compose/AttachmentRules.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace vantu::ui;
using namespace vantu::compose;

namespace {

// Builds one member record in the form the mention and placeholder code read. An empty full name
// becomes a JSON null rather than an empty string, so rows can cover a member with no name. The
// email key is always written, and it holds an empty string when none is given.
QJsonObject member(const QString &id, const QString &fullName, const QString &email = {})
{
    return {{"user_id", id}, {"full_name", fullName.isEmpty() ? QJsonValue() : QJsonValue(fullName)}, {"email", email}};
}

// Reduces candidates to their labels in order, so each row's expectation is a plain list and the
// order is checked as well.
QStringList labels(const QList<MentionCandidate> &candidates)
{
    QStringList out;
    for (const MentionCandidate &candidate : candidates)
        out.append(candidate.label);
    return out;
}

} // namespace

class ComposerRulesTests : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a byte count with the size text expected. 900 bytes is under 1 KB yet shows 1
    // KB, so partial kilobytes round up. 1048575 is 1023.999 KB and shows 1024 KB. 1048576 (1024 ×
    // 1024) switches to megabytes with one decimal. 26214401 is 25 × 1048576 + 1 and still shows
    // 25.0 MB.
    void attachmentSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("900 bytes round up") << qint64(900) << "1 KB";
        QTest::newRow("empty file") << qint64(0) << "0 KB";
        QTest::newRow("just under a MiB") << qint64(1048575) << "1024 KB";
        QTest::newRow("one MiB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("one byte over the limit") << qint64(26214401) << "25.0 MB";
    }
    void attachmentSize()
    {
        QFETCH(qint64, bytes);
        QTEST(formatAttachmentSize(bytes), "text");
    }

    // MAX_ATTACHMENT_BYTES + 1 shows as 25.0 MB, the same text as the last size row. The limit in
    // the same sentence is written as 25 MB, without a decimal.
    void oversizeToast()
    {
        QCOMPARE(oversizeText(QStringLiteral("big.bin"), MAX_ATTACHMENT_BYTES + 1),
                 QStringLiteral("big.bin is 25.0 MB — max file size is 25 MB."));
    }

    // The label comes from the last extension, upper-cased, so report.final.pdf gives PDF and not
    // FINAL. Failing that it comes from the MIME subtype, so text/plain gives PLAIN, and otherwise
    // it is FILE. A name ending in a dot has an empty extension, so with no MIME type it falls
    // through to FILE.
    void typeLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("label");
        QTest::newRow("extension") << "report.final.pdf"
                                   << "application/pdf"
                                   << "PDF";
        QTest::newRow("mime subtype") << "README"
                                      << "text/plain"
                                      << "PLAIN";
        QTest::newRow("nothing known") << "blob"
                                       << ""
                                       << "FILE";
        QTest::newRow("trailing dot") << "notes."
                                      << ""
                                      << "FILE";
    }
    void typeLabel()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QTEST(attachmentTypeLabel(name, mime), "label");
    }

    // The body is the trimmed markdown whenever anything is left after trimming. Only when the
    // text is empty, or just spaces and line breaks, does the first file's name stand in. With
    // neither, the body is empty.
    void messageBody_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("firstFile");
        QTest::addColumn<QString>("body");
        QTest::newRow("only a picture") << ""
                                        << "cat.png"
                                        << "cat.png";
        QTest::newRow("spaces and line breaks with a picture") << "  \n \n"
                                                               << "cat.png"
                                                               << "cat.png";
        QTest::newRow("spaces and line breaks alone") << "  \n \n"
                                                      << ""
                                                      << "";
        QTest::newRow("text wins over the file") << "  **hi**\n"
                                                 << "cat.png"
                                                 << "**hi**";
    }
    void messageBody()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, firstFile);
        QTEST(messageBodyFor(markdown, firstFile), "body");
    }

    // The query is trimmed and lower-cased, then matched as a substring of the label or the
    // e-mail. So ann finds Joanna, and ops@ finds Ann Lee through her address. The shown label
    // falls back to the e-mail and then to Unknown. Ann Me never appears, even for ann, because
    // her id is the excluded one.
    void mentionFilter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("ann is in both labels") << "ann" << QStringList{"Ann Lee", "Joanna Smith"};
        QTest::newRow("trimmed and lower-cased") << "  JOANNA " << QStringList{"Joanna Smith"};
        QTest::newRow("by e-mail") << "ops@" << QStringList{"Ann Lee"};
        QTest::newRow("label falls back to the e-mail") << "quiet" << QStringList{"quiet@acme.example"};
        QTest::newRow("no match") << "zed" << QStringList{};
        QTest::newRow("empty query: everyone but me")
            << "" << QStringList{"Ann Lee", "Joanna Smith", "quiet@acme.example", "Unknown"};
    }
    void mentionFilter()
    {
        QFETCH(QString, query);
        // u3 has only an e-mail, which becomes her label, and u4 has neither name nor e-mail,
        // which gives Unknown. The output keeps member order.
        const QJsonArray members{member("me", "Ann Me"), member("u1", "Ann Lee", "ops@acme.example"),
                                 member("u2", "Joanna Smith"), member("u3", "", "quiet@acme.example"),
                                 member("u4", "")};
        QTEST(labels(filterMentions(mentionCandidates(members, "me"), query)), "shown");
    }

    // Twelve members all match the empty query, but only MENTION_LIST_LIMIT are shown, and they
    // are the first in member order. The expected first and last labels are Person 0 and Person 7,
    // so the checks pass only when the limit is eight.
    void mentionFilterKeepsEightInMemberOrder()
    {
        QJsonArray members;
        for (int i = 0; i < 12; ++i)
            members.append(member(QString::number(i), QStringLiteral("Person %1").arg(i)));
        const QStringList shown = labels(filterMentions(mentionCandidates(members, {}), {}));
        QCOMPARE(shown.size(), MENTION_LIST_LIMIT);
        QCOMPARE(shown.first(), QStringLiteral("Person 0"));
        QCOMPARE(shown.last(), QStringLiteral("Person 7"));
    }

    void mentionListHighlight()
    {
        MentionListModel model;
        // The tester watches every model change below and fails the test through QtTest if rows or
        // change signals become inconsistent.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The excluded id is set before the members arrive, and the four members leave three rows.
        model.setExcludedUserId("me");
        model.setMembers(QJsonArray{member("me", "Ann Me"), member("u1", "Ann Lee"), member("u2", "Joanna Smith"),
                                    member("u3", "Bob Stone")}
                             .toVariantList());
        QCOMPARE(model.rowCount(), 3);
        // Starting from row 0, a step of -1 lands on row 2, the last of three rows, and a step of
        // +1 from there lands back on row 0.
        model.moveHighlight(-1);
        QCOMPARE(model.highlighted(), 2); // wraps to the last row
        model.moveHighlight(1);
        QCOMPARE(model.highlighted(), 0); // and back to the first
        // Moving to row 1 first makes the reset to row 0 after the query change observable.
        model.moveHighlight(1);
        // The query ann keeps Ann Lee and Joanna Smith in member order, so row 1 is u2.
        model.setQuery("ann");
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.highlighted(), 0); // new candidates start at the first row
        QCOMPARE(model.userIdAt(1), QStringLiteral("u2"));
        QVERIFY(!model.labels().contains("me"));
    }

    // A dm or group_dm lists the other members by label, joined with a comma and a space, using
    // the e-mail and then Unknown for missing names. When only the current user is a member, the
    // text is Message yourself. A public channel uses #name, and an empty channel object, as while
    // loading, gives Message….
    void placeholder_data()
    {
        QTest::addColumn<QJsonObject>("channel");
        QTest::addColumn<QJsonArray>("members");
        QTest::addColumn<QString>("text");
        const QJsonArray pair{member("me", "Maya"), member("u1", "", "jonas@acme.example"), member("u2", "")};
        QTest::newRow("direct message") << QJsonObject{{"type", "dm"}} << pair << "Message jonas@acme.example, Unknown";
        QTest::newRow("note to self") << QJsonObject{{"type", "group_dm"}} << QJsonArray{member("me", "Maya")}
                                      << "Message yourself";
        QTest::newRow("named channel") << QJsonObject{{"type", "public"}, {"name", "general"}} << pair
                                       << "Message #general";
        QTest::newRow("loading") << QJsonObject{} << QJsonArray{} << "Message…";
    }
    void placeholder()
    {
        QFETCH(QJsonObject, channel);
        QFETCH(QJsonArray, members);
        QTEST(composerPlaceholder(channel, members, "me"), "text");
    }
};

QTEST_GUILESS_MAIN(ComposerRulesTests)
#include "tst_composer_rules.moc"
