// Figures for the sidebar's conversation list over an organisation with 500 channels (every
// tenth starred, a fifth of them direct conversations): bringing the list model up to date after
// one channel's unread count changed, and after one channel moved to the top; medians and the
// slowest update. The rows inserted, removed, moved or reset on the unread path are counted too
// (expected: none).
#include "ConversationListModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using vantu::ui::ConversationListModel;

namespace {

constexpr int CHANNELS = 500;
constexpr int SAMPLES = 400;

QJsonObject channelAt(int index)
{
    const bool direct = index % 5 == 4;
    return {{"id", QStringLiteral("c%1").arg(index, 4, 10, QLatin1Char('0'))},
            {"organization_id", "org"},
            {"type", direct ? "dm" : "public"},
            {"name", direct ? QJsonValue::Null : QJsonValue(QStringLiteral("channel-%1").arg(index))},
            {"topic", QJsonValue::Null},
            {"description", QJsonValue::Null},
            {"icon_emoji", QJsonValue::Null},
            {"icon_image", QJsonValue::Null},
            {"is_archived", false},
            {"is_starred", index % 10 == 0},
            {"is_muted", false},
            {"unread_count", 0},
            {"has_unread_mention", false},
            {"member_count", 12},
            {"last_message_at", "2026-12-16T10:00:00.000Z"},
            {"created_at", "2026-01-01T10:00:00.000Z"}};
}

struct Figures
{
    double median = 0;
    double slowest = 0;
};

// Times SAMPLES updates of the model, each after `change` made the next list.
Figures timeUpdates(ConversationListModel &model, QJsonArray &list, const std::function<void(int)> &change)
{
    std::vector<double> micros(SAMPLES);
    QElapsedTimer timer;
    for (int sample = 0; sample < SAMPLES; ++sample) {
        change(sample);
        timer.start();
        model.setChannels(list);
        micros[size_t(sample)] = double(timer.nsecsElapsed()) / 1000.0;
    }
    std::sort(micros.begin(), micros.end());
    return {micros[SAMPLES / 2], micros.back()};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QJsonArray channels;
    for (int i = 0; i < CHANNELS; ++i)
        channels.append(channelAt(i));
    ConversationListModel model;
    model.setChannels(channels);

    int structural = 0;
    int changedRows = 0;
    QObject::connect(&model, &ConversationListModel::modelAboutToBeReset, [&] { ++structural; });
    QObject::connect(&model, &ConversationListModel::rowsInserted, [&] { ++structural; });
    QObject::connect(&model, &ConversationListModel::rowsRemoved, [&] { ++structural; });
    QObject::connect(&model, &ConversationListModel::rowsMoved, [&] { ++structural; });
    QObject::connect(&model, &ConversationListModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &to) { changedRows += to.row() - from.row() + 1; });

    // As the realtime handler does it: one record of the cached list replaced in place.
    QJsonArray next = channels;
    const Figures unread = timeUpdates(model, next, [&](int sample) {
        const int at = (sample * 37) % CHANNELS;
        QJsonObject record = next.at(at).toObject();
        record.insert(QStringLiteral("unread_count"), sample + 1);
        next[at] = record;
    });
    std::printf("one unread change, %d channels: median %.1f us, slowest %.1f us (rows changed per update: %.2f, "
                "inserts/removals/moves/resets: %d)\n",
                CHANNELS, unread.median, unread.slowest, double(changedRows) / SAMPLES, structural);

    const Figures moved = timeUpdates(model, next, [&](int sample) {
        const int at = CHANNELS - 1 - (sample * 13) % (CHANNELS / 2);
        const QJsonValue record = next.at(at);
        next.removeAt(at);
        next.prepend(record);
    });
    std::printf("one channel moved to the top, %d channels: median %.1f us, slowest %.1f us\n", CHANNELS, moved.median,
                moved.slowest);
    return 0;
}
