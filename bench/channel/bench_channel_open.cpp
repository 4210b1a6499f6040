// Figures for opening a cached channel of 400 messages (four authors, a few days, some bodies
// long): from the records to a filled list model whose first rows have been read the way the
// view reads them (every role of the rows of a first screen); median and 95th percentile.
#include "channel/MessageListLayout.h"
#include "channel/MessageListModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

using vantu::channel::ListInput;
using vantu::channel::MessageListModel;

namespace {

constexpr int MESSAGES = 400;
constexpr int SAMPLES = 300;
// About one screen of rows.
constexpr int FIRST_ROWS = 30;

QJsonArray cachedMessages()
{
    const QDateTime start(QDate(2026, 12, 10), QTime(9, 0), Qt::UTC);
    QJsonArray messages;
    for (int i = 0; i < MESSAGES; ++i) {
        // Runs of one to three messages per author, minutes apart, a new day every 100.
        const QDateTime at = start.addDays(i / 100).addSecs(qint64(i % 100) * 137);
        const QString body = i % 7 == 0
                                 ? QStringLiteral("A longer message %1 with **marks**, a [link](https://example.com) "
                                                  "and a second paragraph.\n\nThe paragraph below it.")
                                       .arg(i)
                                 : QStringLiteral("message %1").arg(i);
        messages.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0'))},
                                    {QStringLiteral("author_id"), QStringLiteral("u%1").arg((i / 3 + i % 2) % 4)},
                                    {QStringLiteral("created_at"), at.toString(Qt::ISODateWithMs)},
                                    {QStringLiteral("body"), body},
                                    {QStringLiteral("attachments"), QJsonArray{}},
                                    {QStringLiteral("reactions"), QJsonArray{}}});
    }
    return messages;
}

double percentile(std::vector<double> &values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ListInput input;
    input.messages = cachedMessages();
    input.currentUserId = QStringLiteral("u0");
    input.unreadAtOpen = 12;

    std::vector<double> micros(SAMPLES);
    int rows = 0;
    qsizetype touched = 0;
    QElapsedTimer timer;
    for (int sample = 0; sample < SAMPLES; ++sample) {
        timer.start();
        MessageListModel model;
        model.setInput(input);
        const auto roles = model.roleNames();
        for (int row = 0; row < std::min(FIRST_ROWS, model.rowCount()); ++row)
            for (auto role = roles.keyBegin(); role != roles.keyEnd(); ++role)
                touched += model.data(model.index(row), *role).isValid() ? 1 : 0;
        micros[size_t(sample)] = double(timer.nsecsElapsed()) / 1000.0;
        rows = model.rowCount();
    }
    const double median = percentile(micros, 0.5);
    const double p95 = percentile(micros, 0.95);
    std::printf("open a cached channel of %d messages (%d rows, first %d read, %lld values): median %.1f us, "
                "p95 %.1f us over %d runs\n",
                MESSAGES, rows, FIRST_ROWS, static_cast<long long>(touched / SAMPLES), median, p95, SAMPLES);
    return 0;
}
