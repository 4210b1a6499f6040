// Message rows drawn offscreen: the author line and "(edited)", the compact row's time on hover,
// what someone else's message offers, the delete texts, an edit down to spaces, the viewer's
// wrap-around and a failed pending row. With VANTU_SHOTS set to a folder, each case also saves
// what it drew there, in the dark and the light theme.
#include "AppContext.h"
#include "ToastHost.h"
#include "ViewSettings.h"

#include "channel/MessageListLayout.h"
#include "config/LocalStorage.h"
#include "config/Router.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// Each QML module's plugin is linked in here so the engine that show() builds can resolve the
// Vantu imports without finding plugins on disk.
Q_IMPORT_QML_PLUGIN(Vantu_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_EmojiPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_ComposerPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_MessagePlugin)

using namespace vantu;

namespace {
// The signed-in user: rowQml() and the pending rows pass it as the current user, so a message by
// ME is one's own, and message() names its author "Maya Lind".
constexpr auto ME = "11111111-1111-4111-8111-111111111111";
// Any author other than ME; message() names this one "Jonas Berg".
constexpr auto OTHER = "22222222-2222-4222-8222-222222222222";

// The url is built from the id, so attachment("a1", …) gets "/files/a1".
QJsonObject attachment(const QString &id, const QString &name, const QString &mime)
{
    return {{"id", id}, {"filename", name}, {"mime_type", mime}, {"url", "/files/" + id}};
}

// Every record has id "m1", which is why the tests look the row up by the object name
// "message-m1". created_at is 15:07 UTC, which the tests expect to read as "3:07 PM" (or "3:07"
// when compact). edited_at is set only when `edited` is true, and that is what brings the
// "(edited)" mark.
QJsonObject message(const QString &authorId, const QJsonArray &attachments = {}, bool edited = false)
{
    return {{"id", "m1"},
            {"channel_id", "c1"},
            {"parent_message_id", QJsonValue::Null},
            {"author_id", authorId},
            {"author_name", authorId == QLatin1String(ME) ? "Maya Lind" : "Jonas Berg"},
            {"body", "Hello **team**, see https://example.com"},
            {"created_at", "2026-03-05T15:07:00.000Z"},
            {"edited_at", edited ? QJsonValue("2026-03-05T15:09:00.000Z") : QJsonValue::Null},
            {"is_pinned", false},
            {"attachments", attachments},
            {"reactions", QJsonArray{}}};
}

// Pre-order walk: the item itself comes first, then each child's whole subtree, so the list also
// holds the starting item.
void collect(QQuickItem *item, QList<QQuickItem *> &out)
{
    out.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, out);
}

// Every item drawn in the window (popups included) whose text is `text`, or contains it.
QList<QQuickItem *> itemsWithText(QQuickWindow &window, const QString &text, bool contains = false)
{
    // Items with no "text" property read as an empty string, so with `contains` set an empty
    // `text` would match every item.
    QList<QQuickItem *> all, found;
    collect(window.contentItem(), all);
    for (QQuickItem *item : all) {
        const QString value = item->property("text").toString();
        if (contains ? value.contains(text) : value == text)
            found.append(item);
    }
    return found;
}

// Shown when the item and every parent are visible.
bool shown(QQuickItem *item)
{
    // A null item counts as not shown, so a lookup that found nothing can be passed straight in.
    return item && item->isVisible() && item->opacity() > 0;
}

// The first shown item with this text.
QQuickItem *shownWithText(QQuickWindow &window, const QString &text)
{
    // Returns nullptr when no matching item is shown, which makes click() return false and fail
    // the test's QVERIFY.
    const auto items = itemsWithText(window, text);
    const auto at = std::find_if(items.begin(), items.end(), shown);
    return at == items.end() ? nullptr : *at;
}

bool anyShown(QQuickWindow &window, const QString &text, bool contains = false)
{
    // True when at least one matching item is shown; hidden copies with the same text don't count.
    const auto items = itemsWithText(window, text, contains);
    return std::any_of(items.begin(), items.end(), shown);
}

// The drawn item with this object name, popups and repeated items included.
QQuickItem *itemNamed(QQuickWindow &window, const QString &name)
{
    // Visibility is not checked here, so a test can find a hidden item first and then wait for
    // shown() to change.
    QList<QQuickItem *> all;
    collect(window.contentItem(), all);
    for (QQuickItem *item : all)
        if (item->objectName() == name)
            return item;
    return nullptr;
}

// The named properties of a row as QML, as the list model describes the record.
QString shownAs(const channel::RowContent &content, bool compact, const QStringList &names)
{
    // Keys are the MessageRow property names. canEdit comes from `own`, so only one's own message
    // can be edited.
    const QJsonObject values{{"messageId", content.messageId},
                             {"clientMsgId", content.clientMsgId},
                             {"authorId", content.authorId},
                             {"authorName", content.authorName},
                             {"avatarName", content.avatarName},
                             {"avatarImage", content.avatarImage},
                             {"profileLabel", content.profileLabel},
                             {"timeText", content.timeText},
                             {"compactTimeText", content.compactTimeText},
                             {"body", content.body},
                             {"attachments", QJsonArray::fromVariantList(content.attachments)},
                             {"deleteText", content.deleteText},
                             {"edited", content.edited},
                             {"pinned", content.pinned},
                             {"topLevel", content.topLevel},
                             {"canEdit", content.own},
                             {"failed", content.failed},
                             {"lastError", content.lastError},
                             {"compact", compact}};
    // Each value is wrapped in a one-element JSON array and indexed with [0], so strings, booleans
    // and the attachment list all become valid QML expressions: authorName "Jonas Berg" becomes
    // `authorName: ["Jonas Berg"][0]`. Keys not in `names` are skipped. Lines follow QJsonObject's
    // sorted key order.
    QString out;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (names.contains(it.key()))
            out += it.key() + QStringLiteral(": ") +
                   QString::fromUtf8(QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact)) +
                   QStringLiteral("[0]\n");
    return out;
}

// The centre in scene coordinates, truncated to whole pixels as QTest's mouse functions take a
// QPoint.
QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}
} // namespace

// Each slot draws its own row with show(), which replaces the window, engine and root item left by
// the slot before. Storage, router, toast host and view settings are made once and shared by every
// case.
class MessageRowViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Storage lives in the temporary folder, so view settings read and written by the rows don't
    // touch a real profile.
    void initTestCase();
    void fullRowShowsAuthorTimeAndEditedMark();
    void compactRowShowsTimeOnlyWhileHovered();
    void actionsOfOwnAndOthersMessages_data();
    void actionsOfOwnAndOthersMessages();
    void deleteConfirmationText_data();
    void deleteConfirmationText();
    void editingDownToSpacesKeepsTheEditorOpen();
    void viewerWrapsFromLastToFirst();
    void failedPendingRowOffersResend();

private:
    // Draws `qml` (one item using Vantu.Message) in a fresh window.
    QQuickItem *show(const QString &qml);
    // Moves the pointer to the item's centre; a null item here would crash in centreOf().
    void hover(QQuickItem *item);
    // Returns false for a null item or when the window fails to polish, so callers wrap it in
    // QVERIFY.
    bool click(QQuickItem *item);
    // Leaves the row's menu open, or fails the current test through the QTRY macros.
    void openMoreActions(QQuickItem *row);
    // Does nothing unless VANTU_SHOTS is set.
    void saveShots(const QString &name);

    // Holds the local-storage file; the folder is removed with the test object.
    QTemporaryDir m_dir;
    std::unique_ptr<config::LocalStorage> m_storage;
    std::unique_ptr<ui::ViewSettings> m_view;
    config::Router m_router;
    ui::ToastHost m_toasts;
    // Only the router, the toast host and the view settings are given; the other slots stay null.
    ui::AppContext::Parts m_appParts;
    // Members are destroyed in reverse order, so the root item goes first, then the window, then
    // the engine that created it.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QObject> m_root;
};

void MessageRowViewTest::initTestCase()
{
    m_storage = std::make_unique<config::LocalStorage>(m_dir.filePath(QStringLiteral("local-storage.json")));
    m_view = std::make_unique<ui::ViewSettings>(*m_storage);
    // The order of the six entries must match AppContext::Parts.
    m_appParts = {nullptr, &m_router, nullptr, nullptr, &m_toasts, m_view.get()};
}

QQuickItem *MessageRowViewTest::show(const QString &qml)
{
    // The old root is destroyed first, while the engine that made it and the window showing it
    // still exist; the old window and engine then go as they are replaced.
    m_root.reset();
    m_window = std::make_unique<QQuickWindow>();
    m_engine = std::make_unique<QQmlEngine>();
    // The context has to be attached before the component is created so the QML sees it while it
    // builds.
    ui::AppContext::attach(*m_engine, m_appParts);
    // Modules bundled as resources are found under qrc:/.
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(m_engine.get());
    // The three imports are prepended, so callers pass only the item. An empty URL gives the
    // component no base location.
    component.setData(("import QtQuick\nimport Vantu.Components\nimport Vantu.Message\n" + qml).toUtf8(), QUrl());
    m_root.reset(component.create());
    // On a QML error the messages are printed and null returned; every caller checks that with
    // QVERIFY(root).
    if (!m_root) {
        qWarning() << component.errorString();
        return nullptr;
    }
    auto *item = qobject_cast<QQuickItem *>(m_root.get());
    m_window->resize(720, 480);
    // Parenting into the content item is what makes the root drawn. The width matches the window,
    // and the row takes it through `width: parent.width`.
    item->setParentItem(m_window->contentItem());
    item->setWidth(720);
    m_window->show();
    // Lookups and mouse events only make sense once the window is on screen and laid out.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    return item;
}

void MessageRowViewTest::hover(QQuickItem *item)
{
    QTest::mouseMove(m_window.get(), centreOf(item));
}

bool MessageRowViewTest::click(QQuickItem *item)
{
    // A popup that just opened lays its items out when the window polishes.
    if (!item || !QQuickTest::qWaitForPolish(m_window.get()))
        return false;
    // The pointer is moved first so it enters the item before the press, as a real pointer would.
    QTest::mouseMove(m_window.get(), centreOf(item));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(item));
    return true;
}

void MessageRowViewTest::openMoreActions(QQuickItem *row)
{
    // The "More actions" button is looked for after hovering the row; QTRY_VERIFY reruns the
    // search until a shown button appears or the timeout passes.
    hover(row);
    QQuickItem *more = nullptr;
    QTRY_VERIFY((more = [&]() -> QQuickItem * {
        QList<QQuickItem *> all;
        collect(m_window->contentItem(), all);
        for (QQuickItem *item : all)
            if (item->property("label").toString() == QLatin1String("More actions") && shown(item))
                return item;
        return nullptr;
    }()));
    // The menu counts as open once its "Copy text" entry is shown.
    QVERIFY(click(more));
    QTRY_VERIFY(anyShown(*m_window, QStringLiteral("Copy text")));
}

void MessageRowViewTest::saveShots(const QString &name)
{
    const QString folder = qEnvironmentVariable("VANTU_SHOTS");
    if (folder.isEmpty())
        return;
    // Sets Style.dark through an expression in the root's QML context.
    const auto setDark = [this](bool dark) {
        QQmlExpression(qmlContext(m_root.get()), m_root.get(), dark ? "Style.dark = true" : "Style.dark = false")
            .evaluate();
    };
    // Dark first, then light. Events are processed and the loop waits 50 ms so the theme change is
    // painted before the grab. Names come out like "full-row-dark.png".
    for (const bool dark : {true, false}) {
        setDark(dark);
        QCoreApplication::processEvents();
        QTest::qWait(50);
        m_window->grabWindow().save(QStringLiteral("%1/%2-%3.png").arg(folder, name, dark ? "dark" : "light"));
    }
    // Leaves the window in the dark theme once the shots are taken.
    setDark(true);
}

// The record goes through describeMessage with ME as the current user, so the row gets the same
// values the list model would give it. clientMsgId, failed and lastError belong to pending rows
// and are left out.
static QString rowQml(const QJsonObject &record, bool compact = false)
{
    const QString properties = shownAs(*channel::describeMessage(record, QLatin1String(ME)), compact,
                                       {"messageId", "authorId", "authorName", "avatarName", "avatarImage",
                                        "profileLabel", "timeText", "compactTimeText", "body", "attachments",
                                        "deleteText", "edited", "pinned", "topLevel", "canEdit", "compact"});
    // Answering editRequested with startEditing([]) is what lets "Edit message" open the editor in
    // these tests.
    return QStringLiteral("Rectangle { color: Style.panel; height: 300\n"
                          "  MessageRow { id: row; width: parent.width; y: 40\n"
                          "    onEditRequested: row.startEditing([])\n%1 } }")
        .arg(properties);
}

void MessageRowViewTest::fullRowShowsAuthorTimeAndEditedMark()
{
    // A message by someone else, marked edited.
    QQuickItem *root = show(rowQml(message(OTHER, {}, true)));
    QVERIFY(root);
    QVERIFY(root->findChild<QQuickItem *>(QStringLiteral("message-m1")));
    QVERIFY(anyShown(*m_window, QStringLiteral("Jonas Berg")));
    QVERIFY(anyShown(*m_window, QStringLiteral("3:07 PM")));
    // Only one item may contain "(edited)", so the mark is not also drawn as a separate label.
    const auto bodies = itemsWithText(*m_window, QStringLiteral("(edited)"), true);
    QCOMPARE(bodies.size(), 1);
    // On the body's own line: the mark is part of the body's text, after its words.
    const QString body = bodies.first()->property("text").toString();
    QVERIFY(body.indexOf(QLatin1String("(edited)")) > body.indexOf(QLatin1String("team")));
    saveShots(QStringLiteral("full-row"));
}

void MessageRowViewTest::compactRowShowsTimeOnlyWhileHovered()
{
    // In the compact row the author is hidden, and so is the time until the row is hovered; when
    // it shows, it is the short form without "PM".
    QQuickItem *root = show(rowQml(message(OTHER), true));
    QVERIFY(root);
    QVERIFY(!anyShown(*m_window, QStringLiteral("Jonas Berg")));
    QVERIFY(!anyShown(*m_window, QStringLiteral("3:07")));
    hover(root->findChild<QQuickItem *>(QStringLiteral("message-m1")));
    QTRY_VERIFY(anyShown(*m_window, QStringLiteral("3:07")));
    QVERIFY(!anyShown(*m_window, QStringLiteral("3:07 PM")));
    saveShots(QStringLiteral("compact-hovered"));
}

void MessageRowViewTest::actionsOfOwnAndOthersMessages_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<bool>("own");
    QTest::newRow("own") << QString::fromLatin1(ME) << true;
    QTest::newRow("someone else's") << QString::fromLatin1(OTHER) << false;
}

// Runs once per data row: own message, then someone else's.
void MessageRowViewTest::actionsOfOwnAndOthersMessages()
{
    QFETCH(QString, author);
    QFETCH(bool, own);
    QQuickItem *root = show(rowQml(message(author, {attachment("a1", "plan.pdf", "application/pdf")})));
    QVERIFY(root);
    auto *row = root->findChild<QQuickItem *>(QStringLiteral("message-m1"));
    // Hovering the attachment offers its removal on one's own message only.
    hover(shownWithText(*m_window, QStringLiteral("plan.pdf")));
    QQuickItem *remove = itemNamed(*m_window, QStringLiteral("removeAttachment"));
    QVERIFY(remove);
    // Waits until the remove button's visibility matches ownership.
    QTRY_COMPARE(shown(remove), own);

    openMoreActions(row);
    // Pinning is offered on every message, editing and deleting only on one's own.
    QVERIFY(anyShown(*m_window, QStringLiteral("Pin to channel")));
    QCOMPARE(anyShown(*m_window, QStringLiteral("Edit message")), own);
    QCOMPARE(anyShown(*m_window, QStringLiteral("Delete message")), own);
    // Each data row saves its own shot name.
    saveShots(own ? QStringLiteral("menu-own") : QStringLiteral("menu-other"));
}

void MessageRowViewTest::deleteConfirmationText_data()
{
    // Two rows: the text warns about attachments only when the message has some.
    QTest::addColumn<QJsonArray>("attachments");
    QTest::addColumn<QString>("text");
    QTest::newRow("with attachments")
        << QJsonArray{attachment("a1", "plan.pdf", "application/pdf")}
        << "This message and its attachments will be permanently deleted for everyone. This can't be undone.";
    QTest::newRow("without") << QJsonArray{}
                             << "This message will be permanently deleted for everyone. This can't be undone.";
}

void MessageRowViewTest::deleteConfirmationText()
{
    QFETCH(QJsonArray, attachments);
    QFETCH(QString, text);
    // An own message, so "Delete message" is in its menu.
    QQuickItem *root = show(rowQml(message(ME, attachments)));
    QVERIFY(root);
    openMoreActions(root->findChild<QQuickItem *>(QStringLiteral("message-m1")));
    QVERIFY(click(shownWithText(*m_window, QStringLiteral("Delete message"))));
    QTRY_VERIFY(anyShown(*m_window, text));
    QVERIFY(anyShown(*m_window, QStringLiteral("Cancel")));
    QVERIFY(anyShown(*m_window, QStringLiteral("Delete")));
    // The data tag goes into the name, e.g. "delete-with attachments".
    saveShots(QStringLiteral("delete-") + QTest::currentDataTag());
}

void MessageRowViewTest::editingDownToSpacesKeepsTheEditorOpen()
{
    // An own message, so "Edit message" is offered.
    QQuickItem *root = show(rowQml(message(ME)));
    QVERIFY(root);
    auto *row = root->findChild<QQuickItem *>(QStringLiteral("message-m1"));
    openMoreActions(row);
    QVERIFY(click(shownWithText(*m_window, QStringLiteral("Edit message"))));
    // Waits for the row to enter editing and for its Save button to appear.
    QTRY_VERIFY(row->property("editing").toBool());
    QTRY_VERIFY(anyShown(*m_window, QStringLiteral("Save")));
    // The editor holds the current body (the rendered body is hidden meanwhile).
    QVERIFY(anyShown(*m_window, QStringLiteral("team"), true));
    saveShots(QStringLiteral("editing"));

    // The editor has taken keyboard focus, so the key clicks below go into it.
    QQuickItem *editor = m_window->activeFocusItem();
    QVERIFY(editor);
    // Ctrl+A selects the whole body and three spaces replace it. Return then tries to save spaces
    // only: the row must stay in editing, never start saving and raise no toast.
    QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(m_window.get(), Qt::Key_Space);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QVERIFY(row->property("editing").toBool());
    QCOMPARE(row->property("saving").toBool(), false);
    QCOMPARE(m_toasts.rowCount(), 0);

    // Escape leaves editing without saving.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QTRY_VERIFY(!row->property("editing").toBool());
}

void MessageRowViewTest::viewerWrapsFromLastToFirst()
{
    // Three attachments, none an image, so the viewer shows its no-preview text.
    const QJsonArray three{attachment("a1", "one.txt", "text/plain"), attachment("a2", "two.zip", "application/zip"),
                           attachment("a3", "three.csv", "text/csv")};
    QQuickItem *root = show(rowQml(message(OTHER, three)));
    QVERIFY(root);
    // Opening the last attachment shows position "3 / 3".
    QVERIFY(click(shownWithText(*m_window, QStringLiteral("three.csv"))));
    QTRY_VERIFY(anyShown(*m_window, QStringLiteral("3 / 3")));
    QVERIFY(anyShown(*m_window, QStringLiteral("No preview available — click to open")));
    saveShots(QStringLiteral("viewer"));
    // Right from the last wraps to the first, and Left from the first wraps back to the last.
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QTRY_VERIFY(anyShown(*m_window, QStringLiteral("1 / 3")));
    QTest::keyClick(m_window.get(), Qt::Key_Left);
    QTRY_VERIFY(anyShown(*m_window, QStringLiteral("3 / 3")));
    // Escape closes the viewer.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QTRY_VERIFY(!anyShown(*m_window, QStringLiteral("3 / 3")));
}

void MessageRowViewTest::failedPendingRowOffersResend()
{
    // Builds one pending row from a queued-message entry, described with ME as the current user.
    const auto pending = [](const QJsonObject &entry) {
        const QString properties = shownAs(*channel::describePending(entry, QLatin1String(ME)), false,
                                           {"clientMsgId", "body", "attachments", "failed", "lastError", "compact"});
        return QStringLiteral("    PendingMessageRow { width: parent.width\n%1 }\n").arg(properties);
    };
    // Two rows in a column: one still queued and one failed with an error and a file.
    const QString qml =
        QStringLiteral("Rectangle { color: Style.panel; height: 300\n"
                       "  Column { width: parent.width; y: 20\n") +
        pending({{"client_msg_id", "p1"}, {"body", "On its way"}, {"status", "queued"}, {"files", QJsonArray{}}}) +
        pending({{"client_msg_id", "p2"},
                 {"body", "Refused"},
                 {"status", "failed"},
                 {"last_error", "Request failed (403)"},
                 {"files", QJsonArray{QJsonObject{{"name", "notes.md"}, {"mime_type", ""}, {"size", 3}}}}}) +
        QStringLiteral("} }");
    // Only the failed row should offer resending.
    QQuickItem *root = show(qml);
    QVERIFY(root);
    // The button (it has a hover title) rather than its label.
    auto resend = itemsWithText(*m_window, QStringLiteral("Failed to send — click to resend"));
    // Items without a valid "hint" property or not shown are dropped, which leaves the button
    // itself.
    resend.removeIf([](QQuickItem *item) { return !item->property("hint").isValid() || !shown(item); });
    QCOMPARE(resend.size(), 1);
    QVERIFY(anyShown(*m_window, QStringLiteral("Delete")));
    QVERIFY(anyShown(*m_window, QStringLiteral("notes.md")));
    // The resend button's hover title carries the entry's last_error.
    QCOMPARE(resend.first()->property("hint").toString(), QStringLiteral("Request failed (403)"));
    saveShots(QStringLiteral("pending"));
}

QTEST_MAIN(MessageRowViewTest)
#include "tst_message_row_view.moc"
