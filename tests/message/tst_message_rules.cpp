// The message row's rules without a QML engine: file-type icons, the author line, times, the
// delete texts, editing, thumbnails, attachment names and the attachment viewer's state.
#include "AttachmentViewerState.h"
#include "FileTypeIcon.h"
#include "MessageRowRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vantu::ui;

// Each pair of slots is a data table and its check. The rules are called directly, with no window
// and no QML engine.
class MessageRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void fileTypeIcon_data();
    void fileTypeIcon();
    void authorLine_data();
    void authorLine();
    void times_data();
    void times();
    void deleteTextWarnsAboutAttachments();
    void editSavesTrimmedTextOnly_data();
    void editSavesTrimmedTextOnly();
    void ownMessage_data();
    void ownMessage();
    void thumbnailFitsTheBox_data();
    void thumbnailFitsTheBox();
    void attachmentNameDropsControlAndFormatCharacters_data();
    void attachmentNameDropsControlAndFormatCharacters();
    void editedMarkSitsOnTheLastLine_data();
    void editedMarkSitsOnTheLastLine();
    void zoomRunsFromOneToFourInHalfSteps();
    void rotationTurnsAQuarterAtATime();
    void navigationWrapsAndStartsAfresh();
};

// The rows show the order of checks: the MIME type wins over the extension (image/png on "a.pdf"
// is an image), both are case-insensitive, and only the part after the last dot counts as the
// extension. A text MIME type with an unknown extension gives "file", but with no extension at all
// it gives "text".
void MessageRulesTest::fileTypeIcon_data()
{
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::newRow("image") << "image/png"
                           << "a.pdf"
                           << "image";
    QTest::newRow("upper-case mime") << "IMAGE/JPEG"
                                     << "a"
                                     << "image";
    QTest::newRow("audio") << "audio/ogg"
                           << "a.ogg"
                           << "audio";
    QTest::newRow("video") << "video/mp4"
                           << "a.mp4"
                           << "video";
    QTest::newRow("pdf mime") << "application/pdf"
                              << "a.zip"
                              << "pdf";
    QTest::newRow("zip mime before extension") << "application/zip"
                                               << "a.pdf"
                                               << "archive";
    QTest::newRow("compressed") << "application/x-7z-compressed"
                                << "a"
                                << "archive";
    QTest::newRow("gzip") << "application/gzip"
                          << "a"
                          << "archive";
    QTest::newRow("word") << "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
                          << "a"
                          << "document";
    QTest::newRow("sheet") << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                           << "a"
                           << "spreadsheet";
    QTest::newRow("excel") << "application/vnd.ms-excel"
                           << "a"
                           << "spreadsheet";
    QTest::newRow("presentation") << "application/vnd.openxmlformats-officedocument.presentationml.presentation"
                                  << "a"
                                  << "presentation";
    QTest::newRow("powerpoint") << "application/vnd.ms-powerpoint"
                                << "a"
                                << "presentation";
    QTest::newRow("csv mime") << "text/csv"
                              << "a.txt"
                              << "csv";
    // "README" has no dot, and "notes." has an empty extension; both still count as plain text.
    QTest::newRow("text without extension") << "text/plain"
                                            << "README"
                                            << "text";
    QTest::newRow("text ending in a dot") << "text/plain"
                                          << "notes."
                                          << "text";
    QTest::newRow("text with a code extension") << "text/x-python"
                                                << "main.py"
                                                << "code";
    // Unlike "README", the unknown ".log" extension overrides the text MIME type.
    QTest::newRow("text with an unknown extension") << "text/plain"
                                                    << "a.log"
                                                    << "file";
    QTest::newRow("pdf extension, upper case") << "application/octet-stream"
                                               << "REPORT.PDF"
                                               << "pdf";
    // Only "gz" after the last dot is looked at, not "tar".
    QTest::newRow("last dot counts") << ""
                                     << "backup.tar.gz"
                                     << "archive";
    QTest::newRow("rar") << ""
                         << "a.rar"
                         << "archive";
    QTest::newRow("rtf") << ""
                         << "a.rtf"
                         << "document";
    QTest::newRow("xlsx") << ""
                          << "a.xlsx"
                          << "spreadsheet";
    QTest::newRow("ppt") << ""
                         << "a.ppt"
                         << "presentation";
    QTest::newRow("csv extension") << ""
                                   << "a.csv"
                                   << "csv";
    QTest::newRow("md") << ""
                        << "a.md"
                        << "text";
    QTest::newRow("tsx") << ""
                         << "a.tsx"
                         << "code";
    QTest::newRow("sh") << "application/x-sh"
                        << "run.sh"
                        << "code";
    QTest::newRow("nothing known") << "application/octet-stream"
                                   << "blob"
                                   << "file";
    // With nothing known the generic "file" kind is the fallback.
    QTest::newRow("empty") << ""
                           << ""
                           << "file";
}

// A fresh rule object is used for each row.
void MessageRulesTest::fileTypeIcon()
{
    QFETCH(QString, mime);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QCOMPARE(FileTypeIconRule().kind(mime, name), kind);
}

// A missing author_name and a null one give the same answer: "Unknown", the avatar letter "?" and
// a generic profile label.
void MessageRulesTest::authorLine_data()
{
    QTest::addColumn<QJsonObject>("message");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("avatarName");
    QTest::addColumn<QString>("profileLabel");
    QTest::newRow("named") << QJsonObject{{"author_name", "Maya Lind"}} << "Maya Lind"
                           << "Maya Lind"
                           << "View Maya Lind's profile";
    QTest::newRow("no name") << QJsonObject{} << "Unknown"
                             << "?"
                             << "View user's profile";
    QTest::newRow("null name") << QJsonObject{{"author_name", QJsonValue::Null}} << "Unknown"
                               << "?"
                               << "View user's profile";
}

void MessageRulesTest::authorLine()
{
    QFETCH(QJsonObject, message);
    QFETCH(QString, name);
    QFETCH(QString, avatarName);
    QFETCH(QString, profileLabel);
    QCOMPARE(authorDisplayName(message), name);
    QCOMPARE(authorAvatarName(message), avatarName);
    QCOMPARE(profileButtonLabel(message), profileLabel);
}

// The expected times are those of UTC: 13:30+01:00 is 12:30 PM. Full times use 12-hour form with
// AM/PM, so 00:05 reads 12:05 AM, and compact times drop the suffix. Text that is not a date gives
// empty strings.
void MessageRulesTest::times_data()
{
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("compact");
    QTest::newRow("afternoon") << "2026-03-05T15:07:00.000Z"
                               << "3:07 PM"
                               << "3:07";
    QTest::newRow("after midnight") << "2026-03-05T00:05:09Z"
                                    << "12:05 AM"
                                    << "12:05";
    QTest::newRow("noon, other offset") << "2026-03-05T13:30:00+01:00"
                                        << "12:30 PM"
                                        << "12:30";
    QTest::newRow("unreadable") << "soon"
                                << ""
                                << "";
}

void MessageRulesTest::times()
{
    QFETCH(QString, createdAt);
    QFETCH(QString, full);
    QFETCH(QString, compact);
    QCOMPARE(messageTime(createdAt, false), full);
    QCOMPARE(messageTime(createdAt, true), compact);
}

// An object with no "attachments" key counts as having none.
void MessageRulesTest::deleteTextWarnsAboutAttachments()
{
    const QJsonObject with{{"attachments", QJsonArray{QJsonObject{{"id", "a1"}}}}};
    const QJsonObject without{{"attachments", QJsonArray{}}};
    QCOMPARE(deleteConfirmationText(hasAttachments(with)),
             "This message and its attachments will be permanently deleted for everyone. This can't be undone.");
    QCOMPARE(deleteConfirmationText(hasAttachments(without)),
             "This message will be permanently deleted for everyone. This can't be undone.");
    QCOMPARE(deleteConfirmationText(hasAttachments(QJsonObject{})), deleteConfirmationText(false));
}

void MessageRulesTest::editSavesTrimmedTextOnly_data()
{
    QTest::addColumn<QString>("text");
    // The empty string stands for no value, which can't clash with a real result because a trimmed
    // result is never empty.
    QTest::addColumn<QString>("saved"); // "" for nothing saved
    QTest::newRow("spaces only") << "   \n\t "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("trimmed") << "  new text \n"
                             << "new text";
}

// Whitespace-only or empty text gives an empty optional; anything else is saved trimmed at both
// ends, newlines and tabs included.
void MessageRulesTest::editSavesTrimmedTextOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, saved);
    QCOMPARE(editToSave(text).value_or(QString()), saved);
    // Checked separately so an optional holding an empty string would fail.
    QCOMPARE(editToSave(text).has_value(), !saved.isEmpty());
}

// Two empty ids are equal but still don't count as one's own message.
void MessageRulesTest::ownMessage_data()
{
    QTest::addColumn<QString>("authorId");
    QTest::addColumn<QString>("currentUserId");
    QTest::addColumn<bool>("own");
    QTest::newRow("mine") << "u1"
                          << "u1" << true;
    QTest::newRow("someone else's") << "u2"
                                    << "u1" << false;
    QTest::newRow("nobody signed in") << ""
                                      << "" << false;
}

void MessageRulesTest::ownMessage()
{
    QFETCH(QString, authorId);
    QFETCH(QString, currentUserId);
    QFETCH(bool, own);
    QCOMPARE(isOwnMessage(QJsonObject{{"author_id", authorId}}, currentUserId), own);
}

// The rows fit a 384×256 box. 1000×500 scales by 0.384 to 384×192, and 300×1000 by 0.256 to 76.8,
// which becomes 76. Images already smaller are kept as they are, a side that would drop below one
// pixel keeps one, and an empty image gives an invalid size.
void MessageRulesTest::thumbnailFitsTheBox_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("thumbnail");
    QTest::newRow("wide") << QSize(1000, 500) << QSize(384, 192);
    QTest::newRow("tall") << QSize(300, 1000) << QSize(76, 256);
    QTest::newRow("small stays") << QSize(100, 50) << QSize(100, 50);
    QTest::newRow("a thin line keeps a pixel") << QSize(10000, 1) << QSize(384, 1);
    QTest::newRow("nothing") << QSize(0, 0) << QSize();
}

void MessageRulesTest::thumbnailFitsTheBox()
{
    QFETCH(QSize, image);
    QFETCH(QSize, thumbnail);
    QCOMPARE(thumbnailSize(image), thumbnail);
}

// Bidirectional embeddings, overrides, isolates and marks are removed, as are zero-width
// characters, the byte-order mark, tag characters and control characters. Letters, accents and
// emoji are kept.
void MessageRulesTest::attachmentNameDropsControlAndFormatCharacters_data()
{
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "report.pdf"
                           << "report.pdf";
    QTest::newRow("letters, accents and emoji kept")
        << QString::fromUtf8("Résumé 日本 \U0001F4C4.pdf") << QString::fromUtf8("Résumé 日本 \U0001F4C4.pdf");
    QTest::newRow("embeddings and overrides")
        << QString::fromUtf8("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef.txt") << "abcdef.txt";
    QTest::newRow("isolates") << QString::fromUtf8("\u2066a\u2067b\u2068c\u2069.txt") << "abc.txt";
    QTest::newRow("marks") << QString::fromUtf8("a\u200Eb\u200F.txt") << "ab.txt";
    QTest::newRow("zero-width and byte-order mark") << QString::fromUtf8("\uFEFFa\u200Bb\u2060c.txt") << "abc.txt";
    // Tag characters lie beyond the 16-bit range, so they take two UTF-16 units each and both
    // units must go.
    QTest::newRow("tag characters beyond the first plane") << QString::fromUtf8("a\U000E0041\U000E007F.txt") << "a.txt";
    // U+0085 and U+0000 are appended as QChar so each enters the string as that code point.
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc\rd\x7f") + QChar(0x85) + QChar(0) + "e.txt"
                                        << "abcde.txt";
    QTest::newRow("spaces around trimmed") << QString::fromUtf8(" \u202E report.pdf ") << "report.pdf";
    QTest::newRow("nothing left") << QString::fromUtf8("\u202E\u200E") << "";
}

void MessageRulesTest::attachmentNameDropsControlAndFormatCharacters()
{
    QFETCH(QString, filename);
    QFETCH(QString, shown);
    QCOMPARE(attachmentName(filename), shown);
}

// The mark goes inside the last block element, after any inline closing tags, so it stays on the
// body's last line; bare text just gets it appended. Text after the last block, such as the
// trailing newline, is kept.
void MessageRulesTest::editedMarkSitsOnTheLastLine_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    const QString mark = QStringLiteral(" <span style=\"color:#8b93a5; font-size:12px;\">(edited)</span>");
    QTest::newRow("paragraph") << "<p>hi</p>"
                               << "<p>hi" + mark + "</p>";
    QTest::newRow("two paragraphs") << "<p>a</p>\n<p>b</p>\n"
                                    << "<p>a</p>\n<p>b" + mark + "</p>\n";
    QTest::newRow("list") << "<ul><li>x</li></ul>"
                          << "<ul><li>x" + mark + "</li></ul>";
    QTest::newRow("bare text") << "hi"
                               << "hi" + mark;
    QTest::newRow("after a closing link") << "<p><a href=\"https://x.example\">x</a></p>"
                                          << "<p><a href=\"https://x.example\">x</a>" + mark + "</p>";
    QTest::newRow("after code in a block") << "<pre><code>x</code></pre>"
                                           << "<pre><code>x</code>" + mark + "</pre>";
}

void MessageRulesTest::editedMarkSitsOnTheLastLine()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    // The colour passed in becomes the span's colour, written as "#8b93a5".
    QCOMPARE(withEditedMark(html, QColor("#8b93a5")), expected);
}

// Zoom starts at 1.0 ("100%") and can't go below it, so zoomOut there changes nothing. Each zoomIn
// adds 0.5 up to 4.0, and a seventh step stays at "400%".
void MessageRulesTest::zoomRunsFromOneToFourInHalfSteps()
{
    AttachmentViewerState viewer;
    viewer.setCount(1);
    QCOMPARE(viewer.zoomText(), "100%");
    QVERIFY(!viewer.canZoomOut());
    viewer.zoomOut();
    QCOMPARE(viewer.zoom(), 1.0);

    QStringList seen;
    for (int i = 0; i < 7; ++i) {
        viewer.zoomIn();
        seen << viewer.zoomText();
    }
    QCOMPARE(seen, (QStringList{"150%", "200%", "250%", "300%", "350%", "400%", "400%"}));
    QVERIFY(!viewer.canZoomIn());
    QVERIFY(viewer.canZoomOut());
    viewer.zoomOut();
    QCOMPARE(viewer.zoomText(), "350%");
}

// Each turn adds 90 degrees, and 360 wraps to 0.
void MessageRulesTest::rotationTurnsAQuarterAtATime()
{
    AttachmentViewerState viewer;
    QList<int> seen;
    for (int i = 0; i < 5; ++i) {
        viewer.rotate();
        seen << viewer.rotation();
    }
    QCOMPARE(seen, (QList<int>{90, 180, 270, 0, 90}));
}

// The index starts at 0 and positionText counts from 1. next() from the last item wraps to the
// first and resets zoom to 1.0 and rotation to 0, with exactly one zoomChanged for that reset.
// previous() from the first wraps to the last.
void MessageRulesTest::navigationWrapsAndStartsAfresh()
{
    AttachmentViewerState viewer;
    viewer.setCount(3);
    QCOMPARE(viewer.positionText(), "1 / 3");
    viewer.setIndex(2);
    QCOMPARE(viewer.positionText(), "3 / 3");
    viewer.zoomIn();
    viewer.rotate();

    QSignalSpy zoom(&viewer, &AttachmentViewerState::zoomChanged);
    viewer.next();
    QCOMPARE(viewer.index(), 0);
    QCOMPARE(viewer.positionText(), "1 / 3");
    QCOMPARE(viewer.zoom(), 1.0);
    QCOMPARE(viewer.rotation(), 0);
    QCOMPARE(zoom.count(), 1);

    viewer.previous();
    QCOMPARE(viewer.positionText(), "3 / 3");

    // One attachment: no position shown, moving stays put.
    viewer.setCount(1);
    QCOMPARE(viewer.index(), 0);
    QCOMPARE(viewer.positionText(), QString());
    viewer.next();
    QCOMPARE(viewer.index(), 0);
}

// The rules need no window system, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(MessageRulesTest)
#include "tst_message_rules.moc"
