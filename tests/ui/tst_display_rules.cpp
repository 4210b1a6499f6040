/*
 * Checks display helpers that are pure functions of their input: initials and a gradient derived
 * from a name, approximate and strict wording of how long ago a time was, date patterns, and the
 * badge's text, font size and drawn image. Relative times are measured against one fixed instant,
 * so results never depend on the clock. Each table row gives one input and the exact string or
 * value expected, with rows placed at the points where the wording switches.
 */
#include "BadgeOverlay.h"
#include "DisplayRules.h"

#include <QTest>

using namespace vantu::ui;

namespace {
// Fixed reference instant in UTC; every relative-time row measures NOW minus secondsAgo against
// it.
const QDateTime NOW = QDateTime(QDate(2026, 6, 15), QTime(12, 0, 0), Qt::UTC);
}

class DisplayRulesTests : public QObject
{
    Q_OBJECT

private slots:
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        // Words split on spaces, dots, underscores and dashes; the first letters of at most the
        // first two words are upper-cased.
        QTest::newRow("two words") << "Ada Lovelace"
                                   << "AL";
        QTest::newRow("three words") << "mary jane watson"
                                     << "MJ";
        QTest::newRow("dotted") << "john.smith"
                                << "JS";
        QTest::newRow("underscore and dash") << "a_b-c"
                                             << "AB";
        // A single word gives its first two letters.
        QTest::newRow("one word") << "plato"
                                  << "PL";
        // A one-word name takes two characters before trimming, so the leading space survives and
        // ' x' gives ' X'.
        QTest::newRow("padded one word uses untrimmed") << " x"
                                                        << " X";
        QTest::newRow("single letter") << "q"
                                       << "Q";
        QTest::newRow("empty") << ""
                               << "";
    }

    void initials()
    {
        QFETCH(QString, name);
        QTEST(initialsFor(name), "initials");
    }

    void gradientByHash_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("hash");
        QTest::addColumn<QString>("from");
        // "a" = 97 → 97 % 8 = 1; "ab" = 97*31+98 = 3105 → 1; empty → 0.
        QTest::newRow("empty") << "" << 0u << "#6366f1";
        QTest::newRow("a") << "a" << 97u << "#3b82f6";
        QTest::newRow("ab") << "ab" << 3105u << "#3b82f6";
        // 40 characters overflow 32 bits. The expected hash is computed in the test with the same
        // unsigned wrap-around instead of being written out.
        QTest::newRow("overflow wraps") << QString(40, QLatin1Char('z')) << quint32(0) << "";
    }

    void gradientByHash()
    {
        QFETCH(QString, name);
        QFETCH(quint32, hash);
        QFETCH(QString, from);
        // An empty from marks the overflow row. Only nameHash is checked, against hash = hash * 31
        // + 'z' for each character, taken modulo 2^32.
        if (from.isEmpty()) {
            quint32 expected = 0;
            for (int i = 0; i < name.size(); ++i)
                expected = expected * 31u + 'z';
            QCOMPARE(nameHash(name), expected);
            return;
        }
        QCOMPARE(nameHash(name), hash);
        // first is the gradient's starting colour; only its name is compared.
        QCOMPARE(gradientFor(name).first.name(), from);
    }

    void approximate_data()
    {
        QTest::addColumn<qint64>("secondsAgo"); // negative: in the future
        QTest::addColumn<QString>("text");
        QTest::newRow("29 s") << 29LL << "less than a minute ago";
        // Switch points: 30 seconds rounds up to a minute, 45 minutes becomes about 1 hour, 90
        // minutes about 2 hours, 1440 minutes 1 day, and 2520 minutes 2 days.
        QTest::newRow("30 s rounds to 1 min") << 30LL << "1 minute ago";
        QTest::newRow("44 min") << 44 * 60LL << "44 minutes ago";
        QTest::newRow("45 min") << 45 * 60LL << "about 1 hour ago";
        QTest::newRow("89 min") << 89 * 60LL << "about 1 hour ago";
        QTest::newRow("90 min") << 90 * 60LL << "about 2 hours ago";
        QTest::newRow("1439 min") << 1439 * 60LL << "about 24 hours ago";
        QTest::newRow("1440 min") << 1440 * 60LL << "1 day ago";
        QTest::newRow("2519 min") << 2519 * 60LL << "1 day ago";
        QTest::newRow("2520 min") << 2520 * 60LL << "2 days ago";
        QTest::newRow("29 days") << 29 * 86400LL << "29 days ago";
        // From 30 days the wording turns to months. 30 to 59 days read as about 1 or 2 months, and
        // 60 days reads as exactly 2 months.
        QTest::newRow("30 days") << 30 * 86400LL << "about 1 month ago";
        QTest::newRow("59 days") << 59 * 86400LL << "about 2 months ago";
        QTest::newRow("60 days") << 60 * 86400LL << "2 months ago";
        // Past a year, the qualifier depends on the months left over: 396 days is about 1 year,
        // 520 over 1 year, 670 almost 2 years.
        QTest::newRow("13 months") << 396 * 86400LL << "about 1 year ago";
        QTest::newRow("1 y 5 m") << 520 * 86400LL << "over 1 year ago";
        QTest::newRow("1 y 10 m") << 670 * 86400LL << "almost 2 years ago";
        QTest::newRow("future 5 min") << -5 * 60LL << "in 5 minutes";
    }

    void approximate()
    {
        QFETCH(qint64, secondsAgo);
        // NOW.addSecs(-secondsAgo) places the time secondsAgo before NOW. For -300 it lands five
        // minutes after NOW, which reads as in 5 minutes.
        QTEST(approximateRelativeTime(NOW.addSecs(-secondsAgo), NOW), "text");
    }

    void strict_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("1 s") << 1LL << "1 second ago";
        QTest::newRow("59 s") << 59LL << "59 seconds ago";
        QTest::newRow("60 s") << 60LL << "1 minute ago";
        // 3570 seconds is 59.5 minutes and rounds to 60 minutes, yet it stays below the 3600
        // seconds that read 1 hour.
        QTest::newRow("59.5 min") << 3570LL << "60 minutes ago";
        QTest::newRow("60 min") << 3600LL << "1 hour ago";
        QTest::newRow("23 h") << 23 * 3600LL << "23 hours ago";
        QTest::newRow("1 day") << 86400LL << "1 day ago";
        QTest::newRow("29 days") << 29 * 86400LL << "29 days ago";
        QTest::newRow("30 days") << 30 * 86400LL << "1 month ago";
        // With 30-day months, 360 days makes 12 months and is worded as 1 year.
        QTest::newRow("360 days is 12 months") << 360 * 86400LL << "1 year ago";
        QTest::newRow("365 days") << 365 * 86400LL << "1 year ago";
        QTest::newRow("3 years") << 3 * 365 * 86400LL << "3 years ago";
        QTest::newRow("future") << -7200LL << "in 2 hours";
    }

    void strict()
    {
        QFETCH(qint64, secondsAgo);
        QTEST(strictRelativeTime(NOW.addSecs(-secondsAgo), NOW), "text");
    }

    void datePatterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::newRow("day heading") << "EEEE, MMMM d"
                                     << "Monday, June 15";
        QTest::newRow("full date") << "MMM d, yyyy"
                                   << "Jun 15, 2026";
        QTest::newRow("afternoon") << "h:mm a"
                                   << "3:07 PM";
    }

    void datePatterns()
    {
        QFETCH(QString, pattern);
        const QDateTime time(QDate(2026, 6, 15), QTime(15, 7), Qt::UTC); // TZ=UTC for this test
        QTEST(formatDatePattern(time, pattern), "text");
    }

    void midnightIsTwelveAm()
    {
        // Hour 0 in a 12-hour pattern must show as 12, not 0.
        QCOMPARE(formatDatePattern(QDateTime(QDate(2026, 1, 2), QTime(0, 5), Qt::UTC), QStringLiteral("h:mm a")),
                 QStringLiteral("12:05 AM"));
    }

    void badgeText_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixels");
        QTest::newRow("7") << 7 << "7" << 19;
        QTest::newRow("99") << 99 << "99" << 19;
        // Counts above 99 are capped at 99+, and the font size drops from 19 to 14 pixels for the
        // longer text.
        QTest::newRow("100") << 100 << "99+" << 14;
    }

    void badgeText()
    {
        QFETCH(int, total);
        const QString text = BadgeOverlay::textFor(total);
        QTEST(text, "text");
        QTEST(BadgeOverlay::fontPixelSizeFor(text), "pixels");
    }

    // The badge is a 32 by 32 RGBA image. A corner pixel outside the disc is fully transparent, a
    // pixel on the middle row near the left edge has the disc colour, and a near-white pixel
    // (lightness over 240 of 255) somewhere in the centre shows the digit was drawn.
    void badgeImagePixels()
    {
        const QImage image = BadgeOverlay::draw(7);
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(image.format(), QImage::Format_RGBA8888);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // outside the disc
        QCOMPARE(image.pixelColor(3, 16).name(), QStringLiteral("#e5484d"));
        bool white = false;
        for (int y = 8; y < 26 && !white; ++y)
            for (int x = 10; x < 22 && !white; ++x)
                white = image.pixelColor(x, y).lightness() > 240;
        QVERIFY(white);
    }
};

QTEST_MAIN(DisplayRulesTests)
#include "tst_display_rules.moc"
