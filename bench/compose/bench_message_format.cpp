// Figures for the composer's message format on a 10,000-character document with every mark, links,
// mention chips, lists, quotes and a code block: writing it (goal: under 2 ms) and reading it. Medians.
#include "compose/MessageFormat.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vantu::compose;

namespace {

constexpr int DOCUMENT_CHARACTERS = 10000;
constexpr int SAMPLES = 200;

const QString ANN = QStringLiteral("0b9e3c1a-52f4-4c1e-9d77-2a6f1d0c8e31");
const MentionLabels LABELS{{ANN, QStringLiteral("Ann Lee")}};

// A message as people write them, repeated until the editor's document has the size: paragraphs with
// marks and line breaks, lists, a quote, a code block.
QString sampleMessage()
{
    const QString part =
        QStringLiteral(
            "Morning @{%1}! The **release** goes out on *Thursday*, see [the plan](https://docs.example/plan) "
            "and ~~the old date~~ the `v2.4` tag.\\\nQuestions about snake_case_names or 2 < 3 go to the thread.\n\n"
            "- check the *migrations*\n- run `make test`\n\n1. build\n2. ship\n\n> keep an eye on the **error "
            "rate**\n\n"
            "```\nfor (int i = 0; i < n; ++i)\n    total += price[i];\n```\n\n")
            .arg(ANN);
    QString message;
    QTextDocument document;
    while (document.characterCount() < DOCUMENT_CHARACTERS) {
        message += part;
        readMessage(message, &document, LABELS);
    }
    return message;
}

double medianMicroseconds(const std::function<void()> &work)
{
    std::vector<double> samples;
    samples.reserve(SAMPLES);
    QElapsedTimer timer;
    for (int i = 0; i < SAMPLES; ++i) {
        timer.start();
        work();
        samples.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::nth_element(samples.begin(), samples.begin() + SAMPLES / 2, samples.end());
    return samples[SAMPLES / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QString markdown = sampleMessage();
    QTextDocument document;
    readMessage(markdown, &document, LABELS);

    QString written;
    const double write = medianMicroseconds([&] { written = writeMessage(document); });
    const double read = medianMicroseconds([&] {
        QTextDocument target;
        readMessage(written, &target, LABELS);
    });
    std::printf("document: %d characters, %d blocks (%d characters of Markdown)\n", document.characterCount(),
                document.blockCount(), int(written.size()));
    std::printf("write: %.0f us median (goal under 2000 us)\n", write);
    std::printf("read:  %.0f us median\n", read);
    return written.isEmpty() ? 1 : 0;
}
