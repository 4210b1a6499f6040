// 10,000 message bodies like the ones a workspace holds (plain sentences, marks, mentions, links,
// emoji, lists, code, quotes), each one different, rendered without the cache: the median, 90th
// percentile and slowest time per body in microseconds.

#include "render/MessageBody.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

using namespace vantu::render;

namespace {

// Each body's index goes into its template as %1, so the 10,000 bodies are all different texts
// although they come from only 12 templates.
constexpr int BODIES = 10000;
// Mentions cycle through member i % MEMBERS, so every @{id} in a body names one of the records put
// into the directory.
constexpr int MEMBERS = 40;

QString userId(int n)
{
    // Pads n with zeros to 12 digits after a fixed prefix, so 7 yields an id ending in
    // 000000000007 and all ids share one length.
    return QStringLiteral("3f0c8a52-7d1e-4b6a-9c2f-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// %1 is a number that makes every body different, %2 a member's id.
const std::array<const char *, 12> TEMPLATES{
    "Sounds good, I'll take a look after lunch (%1).",
    "@{%2} could you sign off the launch checklist today? It's item %1.",
    "📌 Launch date is set: **next Tuesday**. Details in the launch doc, rev %1.",
    "Here is the checklist as it stands:\n- [x] Release notes\n- [x] Staging sign-off\n- [ ] Status page %1",
    "The build is at https://ci.example.com/builds/%1 and it's *green* again 🎉",
    "Try `git rebase -i HEAD~%1` and squash the fixups.",
    "> Can we move the review to Thursday?\n\nYes, Thursday %1 works for me @{%2}",
    "```\nconst total = items.reduce((a, b) => a + b, %1);\nconsole.log(total);\n```",
    "Thanks! 👍 Merged as [#%1](https://git.example.com/app/pull/%1).",
    "1. Pull main\n2. Run the migrations (%1)\n3. Restart the worker",
    "Heads up: ~~Friday~~ **Monday** is the cut-off for ticket %1, ping @{%2} with questions.",
    "lol that screenshot 😂😂 #%1",
};

} // namespace

int main()
{
    QJsonArray memberRecords;
    for (int i = 0; i < MEMBERS; ++i)
        memberRecords.append(QJsonObject{{"user_id", userId(i)},
                                         {"full_name", QStringLiteral("Person %1").arg(i)},
                                         {"email", QStringLiteral("person%1@acme.example").arg(i)}});
    const MentionDirectory members = MentionDirectory::fromMembers(memberRecords);
    const BodyStyle style{QColor("#1d1d1f"), QColor("#6e6e73"), QColor("#f0f0f2"), QColor("#3557d4"),
                          QColor("#1a5fb4")};

    std::vector<QString> bodies;
    bodies.reserve(BODIES);
    // Body i uses template i % 12 with every %1 replaced by i and %2 by member i % 40: body 13 is
    // the sign-off request mentioning member 13.
    for (int i = 0; i < BODIES; ++i)
        bodies.push_back(QString::fromUtf8(TEMPLATES[size_t(i) % TEMPLATES.size()])
                             .replace(QLatin1String("%1"), QString::number(i))
                             .replace(QLatin1String("%2"), userId(i % MEMBERS)));

    // The first rendering registers the parser extensions; it is not what a row pays.
    renderMessageBody(bodies.front(), members, style);

    std::vector<qint64> nanoseconds;
    nanoseconds.reserve(BODIES);
    qsizetype written = 0;
    QElapsedTimer timer;
    for (const QString &body : bodies) {
        timer.start();
        // Only the render is inside the timed span; summing the text lengths keeps each result
        // used and gives the printed character count.
        written += renderMessageBody(body, members, style).text.size();
        nanoseconds.push_back(timer.nsecsElapsed());
    }
    // Sorted ascending so that a fraction of the count indexes a percentile.
    std::sort(nanoseconds.begin(), nanoseconds.end());
    // Picks index fraction × count, clamped to the last: for 10,000 samples 0.5 reads index 5000,
    // 0.9 reads 9000, and 1.0 would read 10000, clamped to 9999, the slowest.
    const auto micros = [&](double fraction) {
        return double(nanoseconds[std::min(nanoseconds.size() - 1, size_t(fraction * double(nanoseconds.size())))]) /
               1000.0;
    };
    std::printf("rendered %d bodies (%lld characters of rich text)\n", BODIES, static_cast<long long>(written));
    std::printf("median %.1f us, p90 %.1f us, slowest %.1f us per body\n", micros(0.5), micros(0.9), micros(1.0));
    return 0;
}
