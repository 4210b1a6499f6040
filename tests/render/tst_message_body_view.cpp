// The message body drawn offscreen: short bodies as rich text at once, long ones once their render
// comes back from the pool, and a body whose rich text would pass the caps as its text, cut, with
// "Show more" drawing it in full.
#include "AppContext.h"
#include "BodyShapes.h"
#include "ToastHost.h"
#include "ViewSettings.h"

#include "config/LocalStorage.h"
#include "config/Router.h"
#include "render/MessageBody.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// Links the QML modules statically so "import Vantu.Message" resolves in `showBody`.
Q_IMPORT_QML_PLUGIN(Vantu_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_EmojiPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_ComposerPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_MessagePlugin)

using namespace vantu;
using namespace vantu::render::test;

namespace {

// Text.TextFormat
constexpr int PLAIN_TEXT = 0;
constexpr int RICH_TEXT = 1;

// A header row of a thousand columns over short rows, which the parser would pad to full width.
QString wideTable()
{
    // Same shape as the amplifying test: a 4,004-character header plus 15,998 lines of "a\n",
    // 16,000 line breaks in all.
    return repeated(tableRow(1000, QStringLiteral("a")) + tableRow(1000, QStringLiteral("-")), QStringLiteral("a\n"),
                    36'000);
}

// Bolds `topic` in each paragraph; the rich-text check looks for "<b>the launch</b>".
QString ordinaryLongBody(const QString &topic = QStringLiteral("the launch"))
{
    QString body;
    for (int i = 0; body.size() < 3000; ++i)
        body += QStringLiteral("Paragraph %1 is about **%2**.\n\n").arg(i).arg(topic);
    return body;
}

} // namespace

class MessageBodyViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void bodiesAreRichWhenRendered_data();
    void bodiesAreRichWhenRendered();
    void overTheCapsShowsTextCutThenShowMore();
    void editedMarkFollowsTheCutText();
    void bodyGoneBeforeItsRenderReturns();

private:
    // Draws a MessageBody for `markdown` in a fresh window; returns its text item.
    QQuickItem *showBody(const QString &markdown, bool edited = false);
    QQuickItem *showMoreButton() const;

    // Members are destroyed in reverse order, so the item, window and engine go before the router,
    // toasts, settings and storage that `m_appParts` points at.
    QTemporaryDir m_dir;
    std::unique_ptr<config::LocalStorage> m_storage;
    std::unique_ptr<ui::ViewSettings> m_view;
    config::Router m_router;
    ui::ToastHost m_toasts;
    ui::AppContext::Parts m_appParts;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;
};

void MessageBodyViewTest::initTestCase()
{
    // The settings file lives in the temporary directory and is removed with it.
    m_storage = std::make_unique<config::LocalStorage>(m_dir.filePath(QStringLiteral("local-storage.json")));
    m_view = std::make_unique<ui::ViewSettings>(*m_storage);
    // The parts left null are not provided here.
    m_appParts = {nullptr, &m_router, nullptr, nullptr, &m_toasts, m_view.get()};
}

void MessageBodyViewTest::cleanup()
{
    // Drops the item before the window and engine, then waits for pool renders and delivers their
    // queued results before the next test.
    m_root.reset();
    m_window.reset();
    m_engine.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

QQuickItem *MessageBodyViewTest::showBody(const QString &markdown, bool edited)
{
    // The previous item goes first; the window and engine are then replaced with new ones.
    m_root.reset();
    m_window = std::make_unique<QQuickWindow>();
    m_engine = std::make_unique<QQmlEngine>();
    ui::AppContext::attach(*m_engine, m_appParts);
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(m_engine.get());
    component.setData("import QtQuick\nimport Vantu.Message\nMessageBody {}", QUrl());
    // `beginCreate` lets `markdown` and `edited` be set before completion, so the component sees
    // them when it completes rather than as later changes.
    auto *body = qobject_cast<QQuickItem *>(component.beginCreate(m_engine->rootContext()));
    if (!body) {
        qWarning() << component.errorString();
        return nullptr;
    }
    body->setProperty("markdown", markdown);
    body->setProperty("edited", edited);
    component.completeCreate();
    m_root.reset(body);
    m_window->resize(720, 480);
    body->setParentItem(m_window->contentItem());
    body->setWidth(720);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    // The first child is taken to be the text item; `value(0)` gives null if there is none.
    return body->childItems().value(0);
}

QQuickItem *MessageBodyViewTest::showMoreButton() const
{
    // Matches the button by its label, either idle or while loading.
    for (QQuickItem *item : m_root->childItems())
        if (item->property("text").toString() == QLatin1String("Show more") ||
            item->property("text").toString() == QStringLiteral("Loading\u2026"))
            return item;
    return nullptr;
}

void MessageBodyViewTest::bodiesAreRichWhenRendered_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<bool>("atOnce");

    QTest::newRow("short") << QStringLiteral("Hello **team**") << true;
    QTest::newRow("long, ordinary") << ordinaryLongBody() << false;
}

void MessageBodyViewTest::bodiesAreRichWhenRendered()
{
    QFETCH(QString, markdown);
    QFETCH(bool, atOnce);

    QQuickItem *text = showBody(markdown);
    QVERIFY(text);
    // A short body is rich at once; a long one becomes rich once its pool render returns.
    if (atOnce)
        QCOMPARE(text->property("textFormat").toInt(), RICH_TEXT);
    QTRY_COMPARE(text->property("textFormat").toInt(), RICH_TEXT);
    QVERIFY(text->property("text").toString().contains(QLatin1String("<b>the launch</b>")) ||
            text->property("text").toString().contains(QLatin1String("<b>team</b>")));
    QVERIFY(!showMoreButton()->isVisible());
}

void MessageBodyViewTest::overTheCapsShowsTextCutThenShowMore()
{
    const QString table = wideTable();
    QQuickItem *text = showBody(table);
    QVERIFY(text);
    QQuickItem *more = showMoreButton();
    QVERIFY(more);
    // The button shows once the cut is known, while the text stays plain, with at most
    // `PREVIEW_CHARS` plus one character.
    QTRY_VERIFY(more->isVisible());
    QCOMPARE(text->property("textFormat").toInt(), PLAIN_TEXT);
    const QString cut = text->property("text").toString();
    QVERIFY(cut.size() <= render::PREVIEW_CHARS + 1);
    QVERIFY(table.startsWith(cut.chopped(1)));

    // Waits for polish so the button has its geometry before the click.
    QVERIFY(QQuickTest::qWaitForPolish(m_window.get()));
    const QPoint centre = more->mapToScene(QPointF(more->width() / 2, more->height() / 2)).toPoint();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
    // The table's cells are past the caps: it is drawn as its text, with every line.
    QTRY_COMPARE(text->property("textFormat").toInt(), RICH_TEXT);
    const QString full = text->property("text").toString();
    QVERIFY(!full.contains(QLatin1String("<table")));
    // The table's 16,000 line breaks give 15,999 "<br/>"; the final one adds none.
    QCOMPARE(full.count(QLatin1String("<br/>")), table.count(u'\n') - 1);
    QVERIFY(!more->isVisible());
}

void MessageBodyViewTest::editedMarkFollowsTheCutText()
{
    QQuickItem *text = showBody(wideTable(), true);
    QVERIFY(text);
    QTRY_VERIFY(showMoreButton()->isVisible());
    // The edited mark follows the ellipsis of the cut text.
    QVERIFY(text->property("text").toString().endsWith(QStringLiteral("\u2026 (edited)")));
}

void MessageBodyViewTest::bodyGoneBeforeItsRenderReturns()
{
    // Not rendered before, so its render is still running when the body goes.
    const QString markdown = ordinaryLongBody(QStringLiteral("the move"));
    QVERIFY(showBody(markdown));
    // Destroys the body while its render is still running, then lets the render finish and its
    // result be delivered.
    m_root.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // The same body must still turn rich after the first item was gone.
    QQuickItem *text = showBody(markdown);
    QVERIFY(text);
    QTRY_COMPARE(text->property("textFormat").toInt(), RICH_TEXT);
}

QTEST_MAIN(MessageBodyViewTest)
#include "tst_message_body_view.moc"
