// Figures for emoji work on the display path: scanning a page of message bodies for emoji (done
// for every body the renderer draws) and one keystroke of the picker's search. Medians.
#include "emoji/EmojiCatalogue.h"
#include "emoji/EmojiScanner.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vantu::emoji;

namespace {

constexpr int PAGE = 50;
constexpr int SAMPLES = 200;

double medianMicros(const std::function<void()> &sample)
{
    std::vector<double> micros;
    micros.reserve(SAMPLES);
    for (int i = 0; i < SAMPLES; ++i) {
        QElapsedTimer timer;
        timer.start();
        sample();
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::nth_element(micros.begin(), micros.begin() + SAMPLES / 2, micros.end());
    return micros[SAMPLES / 2];
}

void print(const char *name, double micros)
{
    std::printf("%-52s median %8.1f µs\n", name, micros);
}

} // namespace

int main()
{
    QStringList plain;
    QStringList mixed;
    for (int i = 0; i < PAGE; ++i) {
        plain.append(QStringLiteral("Message %1: the release notes are up, please have a look before the "
                                    "meeting at 10 and leave comments © 2026")
                         .arg(i));
        mixed.append(
            QStringLiteral(
                "Message %1 🎉 shipped 👍🏽 thanks 👨‍👩‍👧‍👦 from 🇩🇪 and 🇯🇵 #1️⃣ "
                "❤️")
                .arg(i));
    }
    // Built once before the figures, as the program does on first use.
    const EmojiCatalogue &catalogue = EmojiCatalogue::instance();
    std::printf("emoji scanner and catalogue (%lld emoji), %d samples\n", qlonglong(catalogue.entries().size()),
                SAMPLES);
    qsizetype found = 0;
    print("scan 50 plain message bodies", medianMicros([&] {
              for (const QString &body : plain)
                  found += findEmojiSequences(body).size();
          }));
    print("scan 50 message bodies with 7 emoji each", medianMicros([&] {
              for (const QString &body : mixed)
                  found += findEmojiSequences(body).size();
          }));
    print("picker search for \"face\"", medianMicros([&] { found += catalogue.search(u"face").size(); }));
    return found > 0 ? 0 : 1;
}
