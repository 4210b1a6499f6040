// The emoji picker offscreen: its grid model over the catalogue and the remembered picks, and the
// QML picker choosing by search and by click.
#include "AppContext.h"
#include "ClientStack.h"
#include "EmojiGridModel.h"

#include "config/LocalStorage.h"
#include "config/StorageKeys.h"
#include "emoji/EmojiCatalogue.h"
#include "emoji/FrequentEmoji.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// These static QML plugins are linked in so that the Vantu.Components and Vantu.Emoji imports
// resolve.
Q_IMPORT_QML_PLUGIN(Vantu_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_EmojiPlugin)

using namespace vantu;

class EmojiPickerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void gridFollowsCategoryAndQuery();
    void gridStartsOnFrequentlyUsed();
    void pickerChoosesBySearchAndClick_data();
    void pickerChoosesBySearchAndClick();
    void channelIconFallsBack_data();
    void channelIconFallsBack();

private:
    // `type { properties }` in a window of the theme
    QQuickItem *load(const QString &type, const QString &properties, bool dark = true);
    void snapshot(const QString &name) const;
    QStringList gridEmoji(const QAbstractItemModel &model) const;
    QString storedSuggestions() const;

    // Port 9 on localhost gives a server address that the channel icon rows below expect image
    // loads to fail against.
    testing::ClientStack m_device{QStringLiteral("http://127.0.0.1:9")};
    std::unique_ptr<app::ClientCore> m_core;
    ui::AppContext::Parts m_appParts;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

void EmojiPickerTest::initTestCase()
{
    m_core = m_device.startClient();
    // Only the third slot, the client core, is filled, and the rest stay null.
    m_appParts = {nullptr, nullptr, m_core.get(), nullptr, nullptr, nullptr};
}

// Qt runs this after every test function. The window and engine are destroyed first, then the
// remembered picks are removed, so each test starts with an empty frequently used list.
void EmojiPickerTest::cleanup()
{
    m_window.reset();
    m_engine.reset();
    m_core->storage().removeItem(QLatin1String(config::keys::EMOJI_SUGGESTED));
}

// Returns the EmojiRole of every row, in row order.
QStringList EmojiPickerTest::gridEmoji(const QAbstractItemModel &model) const
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.append(model.index(row, 0).data(ui::EmojiGridModel::EmojiRole).toString());
    return out;
}

QString EmojiPickerTest::storedSuggestions() const
{
    return m_core->storage().value(QLatin1String(config::keys::EMOJI_SUGGESTED));
}

void EmojiPickerTest::gridFollowsCategoryAndQuery()
{
    ui::EmojiGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const emoji::EmojiCatalogue &catalogue = emoji::EmojiCatalogue::instance();
    // There is one category per catalogue group, plus Frequently used at index 0.
    QCOMPARE(model.categoryNames().size(), catalogue.groups().size() + 1);
    QCOMPARE(model.categoryNames().first(), QStringLiteral("Frequently used"));
    QCOMPARE(model.categoryIcons()[1], QStringLiteral("😀"));

    // Without a core nothing is remembered: the picker opens on the first group.
    QCOMPARE(model.category(), 1);
    // Category 1 shows catalogue group 0, because category indexes are shifted by one for
    // Frequently used.
    QCOMPARE(model.rowCount(), catalogue.inGroup(0).size());
    model.setCategory(int(model.categoryNames().size()) - 1);
    // The last category is the last group, Flags, which starts with 🏁.
    QCOMPARE(gridEmoji(model).first(), QStringLiteral("🏁"));
    QVERIFY(!gridEmoji(model).contains(QStringLiteral("😀")));

    // The query searches the whole catalogue: both thumbs are found even though Flags is the
    // chosen category.
    model.setQuery(QStringLiteral("thumbs"));
    QCOMPARE(gridEmoji(model), (QStringList{"👍", "👎"}));
    QCOMPARE(model.index(0, 0).data(ui::EmojiGridModel::NameRole).toString(), QStringLiteral("thumbs up"));
    model.setQuery(QStringLiteral("no such emoji"));
    QCOMPARE(model.rowCount(), 0);

    model.recordPick(QStringLiteral("👍")); // no core: ignored
    // reload clears the query and goes back to the opening category.
    model.reload();
    QCOMPARE(model.frequentCount(), 0);
    QCOMPARE(model.query(), QString());
    QCOMPARE(model.category(), 1);
}

void EmojiPickerTest::gridStartsOnFrequentlyUsed()
{
    ui::EmojiGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // With a core set, picks are stored, and a reload opens on Frequently used.
    model.setCore(m_core.get());
    QCOMPARE(model.frequentCount(), 0);
    for (const QString &emoji : {QStringLiteral("🎉"), QStringLiteral("👍"), QStringLiteral("👍")})
        model.recordPick(emoji);
    // Three picks of two distinct emoji give two entries.
    QCOMPARE(model.frequentCount(), 2);
    QCOMPARE(model.category(), 1); // nothing moves while the picker is open

    model.reload();
    QCOMPARE(model.category(), int(ui::EmojiGridModel::FREQUENTLY_USED));
    // 👍, picked twice, comes before 🎉.
    QCOMPARE(gridEmoji(model), (QStringList{"👍", "🎉"}));
    QCOMPARE(model.index(1, 0).data(ui::EmojiGridModel::NameRole).toString(), QStringLiteral("party popper"));
}

// Replacing m_engine and m_window destroys the ones from the previous call. The QML text is
// compiled from memory with an empty URL. On a component error it logs the error and returns null.
// It also returns null if the window never becomes active, because key clicks need the active
// window.
QQuickItem *EmojiPickerTest::load(const QString &type, const QString &properties, bool dark)
{
    m_engine = std::make_unique<QQmlEngine>();
    ui::AppContext::attach(*m_engine, m_appParts);
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(m_engine.get());
    component.setData(QStringLiteral("import QtQuick\nimport Vantu.Components\nimport Vantu.Emoji\n%1 { %2\n"
                                     "Component.onCompleted: Style.dark = %3 }")
                          .arg(type, properties, dark ? QStringLiteral("true") : QStringLiteral("false"))
                          .toUtf8(),
                      QUrl());
    auto *created = qobject_cast<QQuickItem *>(component.create());
    if (!created) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(320, 360);
    m_window->setColor(dark ? QColor(0x0b0d12) : QColor(0xeef0f4));
    // The QObject parent makes the window delete the item, and the parent item puts it into the
    // scene.
    created->setParent(m_window.get());
    created->setParentItem(m_window->contentItem());
    created->setPosition(QPointF(10, 10));
    m_window->show();
    m_window->requestActivate();
    if (!QTest::qWaitForWindowActive(m_window.get()))
        return nullptr;
    return created;
}

// With VANTU_TEST_SCREENSHOTS naming a folder, the picker is saved there to be looked at.
void EmojiPickerTest::snapshot(const QString &name) const
{
    const QString folder = qEnvironmentVariable("VANTU_TEST_SCREENSHOTS");
    if (!folder.isEmpty())
        m_window->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void EmojiPickerTest::pickerChoosesBySearchAndClick_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

void EmojiPickerTest::pickerChoosesBySearchAndClick()
{
    QFETCH(bool, dark);
    QQuickItem *picker = load(QStringLiteral("EmojiPicker"), QString(), dark);
    QVERIFY(picker);
    // The picker sets its own 300x340 size, which fits in the 320x360 window at offset 10.
    QCOMPARE(picker->size(), QSizeF(300, 340));
    // The string-based SIGNAL form is used because the signal is declared in QML, not in C++.
    QSignalSpy picked(picker, SIGNAL(picked(QString)));
    auto *grid = picker->findChild<QQuickItem *>(QStringLiteral("emojiGrid"));
    QVERIFY(grid);
    snapshot(QStringLiteral("emoji-picker-first-group-%1").arg(dark ? "dark" : "light"));

    // The search field has the focus: typing filters, Enter takes the first match.
    for (const char c : QByteArrayView("party popper"))
        QTest::keyClick(m_window.get(), c);
    // Once the name is typed, only the party popper matches.
    QTRY_COMPARE(grid->property("count").toInt(), 1);
    // Enter takes the single match and records it as a pick.
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QCOMPARE(picked.size(), 1);
    QCOMPARE(picked.first().first().toString(), QStringLiteral("🎉"));

    // Shown again, it starts over on the frequently used emoji; a click on a cell chooses it.
    picker->setVisible(false);
    picker->setVisible(true);
    QTRY_COMPARE(grid->property("count").toInt(), 1);
    snapshot(QStringLiteral("emoji-picker-frequent-%1").arg(dark ? "dark" : "light"));
    // The grid-local point is mapped to scene coordinates because the click is sent to the window.
    const QPointF firstCell = grid->mapToScene(QPointF(18, 18));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, firstCell.toPoint());
    QCOMPARE(picked.size(), 2);
    QCOMPARE(picked.last().first().toString(), QStringLiteral("🎉"));
    // The Enter pick and the click each count, so 🎉 is stored once, with count 2.
    const QList<emoji::FrequentEmojiEntry> expected{{"1f389", "1f389", 2}};
    QCOMPARE(emoji::readFrequentEmoji(storedSuggestions()), expected);
}

// channel is a QML expression for the icon's channel property. source is the image URL expected,
// empty when none is asked for. shown names the one fallback item that must be visible.
void EmojiPickerTest::channelIconFallsBack_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no channel") << "null"
                                << ""
                                << "channelIconHash";
    QTest::newRow("nothing set") << R"({"icon_image": null, "icon_emoji": ""})"
                                 << ""
                                 << "channelIconHash";
    QTest::newRow("emoji") << R"({"icon_emoji": "🚀"})"
                           << ""
                           << "channelIconEmoji";
    // The image's address is relative to the server; one that cannot load falls back.
    QTest::newRow("image that fails") << R"({"icon_image": "/media/icon.png", "icon_emoji": "🚀"})"
                                      << "http://127.0.0.1:9/media/icon.png"
                                      << "channelIconEmoji";
    QTest::newRow("image that fails, no emoji") << R"({"icon_image": "/media/icon.png"})"
                                                << "http://127.0.0.1:9/media/icon.png"
                                                << "channelIconHash";
}

void EmojiPickerTest::channelIconFallsBack()
{
    QFETCH(QString, channel);
    QFETCH(QString, source);
    QFETCH(QString, shown);
    // The theme is left at its default, dark.
    QQuickItem *icon = load(QStringLiteral("ChannelIcon"), QStringLiteral("size: 24; channel: %1").arg(channel));
    QVERIFY(icon);
    auto *image = icon->findChild<QQuickItem *>(QStringLiteral("channelIconImage"));
    QVERIFY(image);
    QCOMPARE(image->property("source").toUrl(), QUrl(source));
    // Only a set source starts a load. Waiting for Image.Error makes sure the fallback has had its
    // chance to react.
    if (!source.isEmpty())
        QTRY_COMPARE(image->property("status").toInt(), 3); // Image.Error
    // The image ends up hidden in every row.
    QCOMPARE(image->isVisible(), false);
    // Each fallback item is visible only if shown names it.
    for (const char *part : {"channelIconEmoji", "channelIconHash"}) {
        auto *item = icon->findChild<QQuickItem *>(QLatin1String(part));
        QVERIFY(item);
        QCOMPARE(item->isVisible(), shown == QLatin1String(part));
    }
}

QTEST_MAIN(EmojiPickerTest)
#include "tst_emoji_picker.moc"
