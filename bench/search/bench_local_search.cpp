// Figures for search on this device: 200,000 cached messages (500 channels × 400), then the
// median time to find the first LOCAL_SEARCH_LIMIT results for 3- and 10-character substrings
// taken from stored bodies, and for 2-character queries (the bounded scan). The goal is under
// 20 ms. Usage: bench_local_search [seed]
#include "data/CacheRecords.h"
#include "data/CacheSchema.h"
#include "data/LocalSearchIndex.h"
#include "sqlite/SqlConnection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vantu::data;
using namespace vantu::sqlite;

namespace {

// 500 channels of 400 messages fill 200,000 rows, all under organisation o1.
constexpr int CHANNELS = 500;
constexpr int MESSAGES_PER_CHANNEL = 400;
// Queries timed per length; the median, 95th percentile and average count are over these 200.
constexpr int SAMPLES = 200;

const char *const SYLLABLES[] = {"ka",  "ri", "to",  "men", "sel", "dor", "an", "ing", "the", "pro", "lu",  "ver",
                                 "sta", "nu", "qua", "zi",  "ple", "o",   "e",  "tra", "bel", "mo",  "ser", "vi"};

QString word(QRandomGenerator &random)
{
    QString out;
    // bounded(3) gives 0 to 2, so a word has 1 to 3 syllables, and short substrings recur across
    // many bodies.
    const int parts = 1 + int(random.bounded(3));
    for (int i = 0; i < parts; ++i)
        out += QLatin1StringView(SYLLABLES[random.bounded(int(std::size(SYLLABLES)))]);
    return out;
}

QString body(QRandomGenerator &random)
{
    QStringList words;
    // 6 to 30 words, since bounded(25) gives 0 to 24.
    const int count = 6 + int(random.bounded(25));
    for (int i = 0; i < count; ++i)
        words.append(word(random));
    return words.join(QLatin1Char(' '));
}

QString timeAt(qint64 second)
{
    static const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    return base.addSecs(second).toString(Qt::ISODateWithMs);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Upper middle for an even count: 200 times give index 100.
    return values[values.size() / 2];
}

double percentile95(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // 200 × 95 / 100 picks index 190, the 191st smallest.
    return values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

void measure(SqlConnection &db, const QList<QString> &bodies, int length, QRandomGenerator &random)
{
    std::vector<double> times;
    qint64 found = 0;
    for (int i = 0; i < SAMPLES; ++i) {
        const QString &source = bodies.at(random.bounded(int(bodies.size())));
        // Start lies in 0 to size − length − 1; the max with 1 keeps the bound positive, so a body
        // no longer than length + 1 gives start 0. For a 20-character body and length 10, start is
        // 0 to 9.
        const int start = int(random.bounded(int(std::max<qsizetype>(1, source.size() - length))));
        const QString query = source.mid(start, length);
        QElapsedTimer timer;
        timer.start();
        // Only the search call is timed; o1 is the organisation every channel was stored under.
        found += LocalSearchIndex::search(db, QStringLiteral("o1"), query).size();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%2d characters: median %.2f ms, 95th percentile %.2f ms, %.1f results on average\n", length,
                median(times), percentile95(times), double(found) / SAMPLES);
    std::printf("figure search.local_%d_characters.p95 %.2f ms\n", length, percentile95(times));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A seed given as the first argument repeats a run; otherwise one is drawn and printed so the
    // run can be repeated.
    const quint32 seed = argc > 1 ? quint32(QByteArray(argv[1]).toUInt()) : QRandomGenerator::global()->generate();
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);

    QTemporaryDir dir;
    SqlConnection db(dir.filePath(QStringLiteral("bench.sqlite")));
    db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    // The schema is brought up before any channel or message is put.
    CacheSchema::upgrade(db);

    QList<QString> bodies;
    QElapsedTimer filling;
    filling.start();
    qint64 second = 0;
    for (int c = 0; c < CHANNELS; ++c) {
        const QString channelId = QStringLiteral("channel-%1").arg(c);
        CacheRecords::putChannel(db, {{"id", channelId}, {"organization_id", "o1"}, {"name", channelId}}, 1);
        QJsonArray page;
        for (int m = 0; m < MESSAGES_PER_CHANNEL; ++m) {
            const QString text = body(random);
            // The first 5,000 bodies, from channels 0 to 12, are the sources the queries are cut
            // from.
            if (bodies.size() < 5000)
                bodies.append(text);
            page.append(QJsonObject{{"id", QStringLiteral("%1-%2").arg(channelId).arg(m)},
                                    {"channel_id", channelId},
                                    {"author_name", "Robin Example"},
                                    {"body", text},
                                    {"created_at", timeAt(++second * 7 % 1000003)}});
        }
        // One call per channel stores its 400 messages.
        CacheRecords::putMessages(db, "o1", page, 1);
    }
    std::printf("stored %d messages in %.1f s\n", CHANNELS * MESSAGES_PER_CHANNEL, double(filling.elapsed()) / 1000);

    measure(db, bodies, 3, random);
    measure(db, bodies, 10, random);
    measure(db, bodies, 2, random);
    return 0;
}
