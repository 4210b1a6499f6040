// Every seed of the message-body fuzz corpus (the crafted amplifying shapes among them) rendered
// for a row and after "Show more", each the fastest of a few rounds: the slowest input and its time,
// and every input over the budget one render may take off the UI thread. Exits non-zero when one is over (meaningful in
// a release build).

#include "render/MessageBody.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace vantu::render;

namespace {

constexpr qint64 BUDGET_MS = 50;
constexpr int ROUNDS = 3;

} // namespace

int main(int argc, char **argv)
{
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VANTU_BODY_CORPUS);
    const BodyStyle style{QColor("#1d1d1f"), QColor("#6e6e73"), QColor("#f0f0f2"), QColor("#3557d4"),
                          QColor("#1a5fb4")};
    const MentionDirectory members;
    qint64 slowestNs = 0;
    QString slowestName;
    int over = 0;
    int inputs = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString markdown = QString::fromUtf8(file.readAll());
        ++inputs;
        // Each extent is one render on a pool thread; the slower of the two counts.
        qint64 best = 0;
        for (const BodyExtent extent : {BodyExtent::Row, BodyExtent::Expanded}) {
            qint64 fastest = std::numeric_limits<qint64>::max();
            for (int round = 0; round < ROUNDS; ++round) {
                QElapsedTimer timer;
                timer.start();
                renderMessageBody(markdown, members, style, extent);
                fastest = std::min(fastest, timer.nsecsElapsed());
            }
            best = std::max(best, fastest);
        }
        if (best > slowestNs) {
            slowestNs = best;
            slowestName = name;
        }
        if (best > BUDGET_MS * 1'000'000) {
            ++over;
            std::printf("over %lld ms: %s (%lld characters) %.1f ms\n", static_cast<long long>(BUDGET_MS),
                        qPrintable(name), static_cast<long long>(markdown.size()), double(best) / 1e6);
        }
    }
    std::printf("rendered %d bodies for a row and expanded; slowest %s %.1f ms; %d over %lld ms\n", inputs,
                qPrintable(slowestName), double(slowestNs) / 1e6, over, static_cast<long long>(BUDGET_MS));
    return over == 0 && inputs > 0 ? 0 : 1;
}
