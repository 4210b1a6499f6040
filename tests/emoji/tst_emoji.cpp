// The emoji catalogue generated from Unicode's data, the scanner that finds emoji in text, and the
// picker's remembered "frequently used" list.
#include "emoji/EmojiCatalogue.h"
#include "emoji/EmojiScanner.h"
#include "emoji/FrequentEmoji.h"

#include "config/LocalStorage.h"
#include "config/StorageKeys.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vantu::emoji;

using Spans = QList<EmojiSpan>;
// The span list type is registered so it can be used as a QTest data column.
Q_DECLARE_METATYPE(Spans)

namespace QTest {
// On failure QCOMPARE prints a span as start+length. QTest frees the returned string with
// delete[], which is why it is allocated with qstrdup.
template <> char *toString(const EmojiSpan &span)
{
    return qstrdup(QByteArray::number(span.start) + '+' + QByteArray::number(span.length));
}
} // namespace QTest

class EmojiTest : public QObject
{
    Q_OBJECT

private slots:
    void catalogueHoldsFullyQualifiedEmojiOnly();
    void catalogueSearchMatchesNames_data();
    void catalogueSearchMatchesNames();
    void scannerFindsSequences_data();
    void scannerFindsSequences();
    void scannerReadsEveryQualifiedEmojiAsOne();
    void unifiedCodesRoundTrip_data();
    void unifiedCodesRoundTrip();
    void frequentEmojiMovesToFrontAndCounts();
    void frequentEmojiKeepsTheLimit();
    void frequentEmojiDropsBadStoredEntries();
    void frequentEmojiPersists();
};

void EmojiTest::catalogueHoldsFullyQualifiedEmojiOnly()
{
    const EmojiCatalogue &catalogue = EmojiCatalogue::instance();
    // Unicode 15 lists 3,664 fully-qualified emoji, about half of them skin-tone variants.
    QVERIFY2(catalogue.entries().size() > 1500 && catalogue.entries().size() < 2500,
             QByteArray::number(catalogue.entries().size()));
    // The groups keep Unicode's order, from Smileys & Emotion to Flags, and the Component group is
    // left out.
    QCOMPARE(catalogue.groups().first(), QStringLiteral("Smileys & Emotion"));
    QCOMPARE(catalogue.groups().last(), QStringLiteral("Flags"));
    QVERIFY(!catalogue.groups().contains(QStringLiteral("Component")));

    const CatalogueEmoji *grinning = catalogue.find(QStringLiteral("😀"));
    QVERIFY(grinning);
    QCOMPARE(grinning->name, QStringLiteral("grinning face"));
    QCOMPARE(grinning->subgroup, QStringLiteral("face-smiling"));
    // The first entry is the first emoji of the first group, which shows that entries keep the
    // order of the source data.
    QCOMPARE(catalogue.entries().first().emoji, QStringLiteral("😀"));
    QVERIFY(catalogue.find(QStringLiteral("❤️")));    // fully qualified
    QVERIFY(!catalogue.find(QStringLiteral("❤")));        // unqualified form
    QVERIFY(!catalogue.find(QStringLiteral("👍🏽"))); // skin tone
    QVERIFY(!catalogue.find(QStringLiteral("🏽")));     // the modifier itself

    // Every entry is checked against the scanner. It must contain no code point in the skin-tone
    // modifier range, and the whole string must read as exactly one emoji, so the catalogue and
    // scanner agree.
    for (const CatalogueEmoji &entry : catalogue.entries()) {
        for (const char32_t c : entry.emoji.toUcs4())
            QVERIFY2(c < 0x1F3FB || c > 0x1F3FF, qPrintable(entry.name));
        QVERIFY2(isSingleEmoji(entry.emoji), qPrintable(entry.name));
    }
}

// Each row gives a query, the emoji that must rank first, and an emoji that must not match at all.
void EmojiTest::catalogueSearchMatchesNames_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("absent");
    QTest::newRow("word") << "grinning"
                          << "😀"
                          << "🐶";
    QTest::newRow("case and spaces") << "  THUMBS up "
                                     << "👍"
                                     << "👎";
    // Every word of the query must match. The German flag matches only "flag", so it is excluded.
    QTest::newRow("every word") << "flag japan"
                                << "🇯🇵"
                                << "🇩🇪";
    QTest::newRow("non-ASCII name") << "piñata"
                                    << "🪅"
                                    << "😀";
    QTest::newRow("word starts first") << "rock"
                                       << "🪨"
                                       << "😀";
}

void EmojiTest::catalogueSearchMatchesNames()
{
    QFETCH(QString, query);
    QFETCH(QString, first);
    QFETCH(QString, absent);
    const EmojiCatalogue &catalogue = EmojiCatalogue::instance();
    QStringList found;
    // search returns ranked indexes into entries(), which are turned into emoji strings here.
    for (int i : catalogue.search(query))
        found.append(catalogue.entries()[i].emoji);
    QVERIFY(!found.isEmpty());
    QCOMPARE(found.first(), first);
    QVERIFY(!found.contains(absent));
}

// Spans are start and length in UTF-16 code units, so an emoji outside the BMP has length 2. In
// "hi 😀!" the face starts at 3 and is 2 units long.
void EmojiTest::scannerFindsSequences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Spans>("spans");
    QTest::newRow("plain text") << "hello 123 #1 *" << Spans{};
    QTest::newRow("one emoji") << "hi 😀!" << Spans{{3, 2}};
    // Four people at 2 units each plus three joiners gives 11 units, starting after the "a" at 1.
    QTest::newRow("ZWJ family") << "a👨‍👩‍👧‍👦b" << Spans{{1, 11}};
    // Regional indicators pair up in order, so four of them give two flags of 4 units each, never
    // an overlapping middle pair.
    QTest::newRow("flags") << "🇯🇵🇩🇪" << Spans{{0, 4}, {4, 4}};
    QTest::newRow("lone regional indicator") << "🇯x" << Spans{};
    // 1, FE0F and the keycap mark make 3 units. The "#" keycap has no selector and starts at 8
    // (after "1️⃣ and "), so it is 2 units.
    QTest::newRow("keycap") << "1️⃣ and #⃣" << Spans{{0, 3}, {8, 2}};
    QTest::newRow("digit with selector only") << "1️" << Spans{};
    // The modifier joins the thumb before it, 2+2 = 4 units, and the bare thumb follows at 4 with
    // 2.
    QTest::newRow("skin tone") << "👍🏽👍" << Spans{{0, 4}, {4, 2}};
    // Without FE0F these symbols stay text. With FE0F, as in the next row, each becomes a 2-unit
    // emoji.
    QTest::newRow("text-style pictograph") << "© ❤ ™" << Spans{};
    QTest::newRow("with emoji selector") << "©️ ❤️" << Spans{{0, 2}, {3, 2}};
    QTest::newRow("text selector") << "⌚︎" << Spans{};
    QTest::newRow("lone selector and joiner") << "a\uFE0F\u200Db" << Spans{};
    // A joiner with nothing joined after it is left out, so only the face's 2 units count.
    QTest::newRow("joiner without partner") << "😀\u200D a" << Spans{{0, 2}};
    // Heart (1), FE0F (1), joiner (1) and fire (2) give 5 units.
    QTest::newRow("joined text-style pictographs") << "❤️‍🔥" << Spans{{0, 5}};
    // The black flag and each tag character after it take 2 units each, 14 in all.
    QTest::newRow("subdivision flag") << "🏴󠁧󠁢󠁥󠁮󠁧󠁿" << Spans{{0, 14}};
    // The lone high surrogate at 0 is skipped without swallowing the "x", and the face is found at
    // 2.
    QTest::newRow("unpaired surrogate") << QString(QChar(0xD83D)) + "x😀" << Spans{{2, 2}};
}

void EmojiTest::scannerFindsSequences()
{
    QFETCH(QString, text);
    QFETCH(Spans, spans);
    QCOMPARE(findEmojiSequences(text), spans);
}

// Every emoji Unicode lists as fully or minimally qualified, skin tones included, is one sequence.
void EmojiTest::scannerReadsEveryQualifiedEmojiAsOne()
{
    // UNICODE_EMOJI_TEST is a macro expanding to the path of Unicode's emoji test data.
    QFile file(QStringLiteral(UNICODE_EMOJI_TEST));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    int checked = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        const qsizetype semicolon = line.indexOf(u';');
        // Comment lines are skipped, and so are lines without a semicolon. A line is kept only if
        // its status contains "qualified" but not "unqualified", which keeps fully- and
        // minimally-qualified entries.
        if (line.startsWith(u'#') || semicolon < 0 || !line.contains(QLatin1String("qualified")) ||
            line.contains(QLatin1String("unqualified")))
            continue;
        QString emoji;
        // The hex code points before the semicolon are converted one by one and joined into a
        // single string.
        for (const QString &code : line.left(semicolon).split(u' ', Qt::SkipEmptyParts))
            emoji += emojiFromUnified(code);
        QVERIFY2(isSingleEmoji(emoji), qPrintable(line));
        ++checked;
    }
    // The count check stops a missing or wrongly filtered file from passing with nothing checked.
    QVERIFY(checked > 4000);
}

// Unified codes are lower-case hex code points joined by "-". Parsing also accepts upper case.
void EmojiTest::unifiedCodesRoundTrip_data()
{
    QTest::addColumn<QString>("emoji");
    QTest::addColumn<QString>("unified");
    QTest::newRow("single") << "👍"
                            << "1f44d";
    QTest::newRow("flag") << "🇯🇵"
                          << "1f1ef-1f1f5";
    QTest::newRow("selector") << "❤️"
                              << "2764-fe0f";
}

void EmojiTest::unifiedCodesRoundTrip()
{
    QFETCH(QString, emoji);
    QFETCH(QString, unified);
    QCOMPARE(unifiedCode(emoji), unified);
    QCOMPARE(emojiFromUnified(unified), emoji);
    QCOMPARE(emojiFromUnified(unified.toUpper()), emoji);
}

void EmojiTest::frequentEmojiMovesToFrontAndCounts()
{
    QList<FrequentEmojiEntry> entries;
    for (const QString &emoji : {QStringLiteral("👍"), QStringLiteral("😀"), QStringLiteral("🎉"), QStringLiteral("😀")})
        entries = withEmojiUse(entries, emoji);
    // Entries are unified code, original and count, with the most recent use first.
    const QList<FrequentEmojiEntry> expected{{"1f600", "1f600", 2}, {"1f389", "1f389", 1}, {"1f44d", "1f44d", 1}};
    QCOMPARE(entries, expected);
    // Shown by count; equal counts keep the latest first.
    QCOMPARE(frequentEmojiRow(entries), (QStringList{"😀", "🎉", "👍"}));
}

void EmojiTest::frequentEmojiKeepsTheLimit()
{
    const QList<FrequentEmojiEntry> none;
    QList<FrequentEmojiEntry> entries = withEmojiUse(withEmojiUse(none, u"🐶"), u"🐶");
    const QStringList animals{"🐱", "🐭", "🐹", "🐰", "🦊", "🐻", "🐼", "🐨", "🐯", "🦁", "🐮", "🐷", "🐸", "🐵"};
    for (const QString &emoji : animals)
        entries = withEmojiUse(entries, emoji);
    QCOMPARE(entries.size(), FREQUENT_EMOJI_LIMIT);
    QCOMPARE(entries.first().unified, unifiedCode(u"🐵"));
    // The least recently used goes first, however often it was used.
    QVERIFY(!frequentEmojiRow(entries).contains(QStringLiteral("🐶")));
    // Writing the list and reading it back gives the same list.
    QCOMPARE(readFrequentEmoji(writeFrequentEmoji(entries)), entries);
}

void EmojiTest::frequentEmojiDropsBadStoredEntries()
{
    // The upper-case code is lowered, and the missing original is filled from unified. The later
    // duplicate 1f44d is dropped and the first count, 3, is kept. Items lacking a usable code, or
    // not objects, are dropped, and the negative count becomes 1.
    const QString stored = QStringLiteral(R"([{"unified":"1F44D","original":"1f44d","count":3},)"
                                          R"({"unified":"41","count":9},{"unified":"zz"},{"count":2},7,)"
                                          R"({"unified":"1f44d","count":5},{"unified":"1f600","count":-4}])");
    const QList<FrequentEmojiEntry> expected{{"1f44d", "1f44d", 3}, {"1f600", "1f600", 1}};
    QCOMPARE(readFrequentEmoji(stored), expected);
    // Broken JSON, or an object where an array is expected, gives an empty list.
    QVERIFY(readFrequentEmoji(QStringLiteral("{not json")).isEmpty());
    QVERIFY(readFrequentEmoji(QStringLiteral(R"({"unified":"1f44d"})")).isEmpty());
}

void EmojiTest::frequentEmojiPersists()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("storage.json"));
    {
        vantu::config::LocalStorage storage(path);
        FrequentEmoji frequent(storage);
        // The inner scope ends both objects before a new LocalStorage reads the same file. The
        // text that is not an emoji is not recorded.
        frequent.recordUse(u"🎉");
        frequent.recordUse(u"not an emoji");
        frequent.recordUse(u"👍");
        frequent.recordUse(u"👍");
    }
    vantu::config::LocalStorage storage(path);
    QCOMPARE(FrequentEmoji(storage).row(), (QStringList{"👍", "🎉"}));
    // Stored as compact JSON with its keys in alphabetical order and 👍 first.
    QCOMPARE(
        storage.value(QLatin1String(vantu::config::keys::EMOJI_SUGGESTED)),
        QStringLiteral(
            R"([{"count":2,"original":"1f44d","unified":"1f44d"},{"count":1,"original":"1f389","unified":"1f389"}])"));
}

QTEST_GUILESS_MAIN(EmojiTest)
#include "tst_emoji.moc"
