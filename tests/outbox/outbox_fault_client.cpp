// The client side of the outbox fault test: the outbox code in a process of its own, so the test
// can kill it at any instant. Two modes on the same client folder:
//
//   outbox_fault_client enqueue FOLDER BASE_URL TOKEN ORG_ID CHANNELS COUNT
//     enqueues COUNT messages round-robin over the comma-separated CHANNELS (every seventh with
//     files), prints "enqueued COUNT" and exits after the first run has ended;
//   outbox_fault_client send FOLDER BASE_URL TOKEN
//     prints "left-sending N" (entries the previous process was sending when it ended), starts
//     the outbox, prints "sent CLIENT_MSG_ID" per retired entry and "drained" once the queue is
//     empty, then exits.
//
// Message i has the body "fault i" and, when it carries files, the files "i-a.txt" (and for
// every fourteenth also "i-b.bin"), whose contents name the message.

#include "OutboxTestClient.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace vantu;
using namespace vantu::data;

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QList<api::UploadFile> filesOf(int index)
{
    QList<api::UploadFile> files;
    if (index % 7 == 0)
        files.append({QStringLiteral("%1-a.txt").arg(index),
                      QStringLiteral("text/plain"),
                      QStringLiteral("file a of message %1").arg(index).toUtf8(),
                      {}});
    if (index % 14 == 0)
        files.append({QStringLiteral("%1-b.bin").arg(index),
                      QStringLiteral("application/octet-stream"),
                      QByteArray(2048 + index, char('a' + index % 26)),
                      {}});
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        say(QStringLiteral("usage: outbox_fault_client enqueue|send FOLDER BASE_URL TOKEN …"));
        return 2;
    }
    const QString mode = args.at(1);
    OutboxTestClient client(args.at(2), args.at(3));
    client.tokens.storeTokens(args.at(4), QString());

    if (mode == QLatin1String("enqueue") && args.size() >= 8) {
        const QString orgId = args.at(5);
        const QStringList channels = args.at(6).split(QLatin1Char(','));
        const int count = args.at(7).toInt();
        client.runner->startOutbox(&client.slice);
        int stored = 0;
        for (int i = 0; i < count; ++i) {
            OutboxMessage message{orgId, channels.at(i % channels.size()), QString(), QStringLiteral("fault %1").arg(i),
                                  filesOf(i)};
            client.runner->enqueueMessage(message, nullptr, [&stored](const OutboxEnqueued &outcome) {
                if (outcome.ok)
                    ++stored;
                else
                    say(QStringLiteral("store failed %1").arg(outcome.error));
            });
        }
        QObject::connect(client.runner.get(), &OutboxRunner::runFinished, &app, [&] {
            if (stored == count) {
                say(QStringLiteral("enqueued %1").arg(stored));
                app.exit(0);
            }
        });
        return app.exec();
    }

    if (mode == QLatin1String("send")) {
        // What the previous process left mid-send, before the restart rule requeues it.
        int leftSending = 0;
        for (const QJsonValue &entry : client.storedEntries())
            leftSending += entry.toObject().value(QLatin1StringView("status")).toString() == QLatin1String("sending");
        say(QStringLiteral("left-sending %1").arg(leftSending));
        QObject::connect(client.runner.get(), &OutboxRunner::entrySent, &app,
                         [](const QString &id, const QJsonObject &) { say(QStringLiteral("sent ") + id); });
        QObject::connect(
            client.runner.get(), &OutboxRunner::entryFailed, &app,
            [](const QString &id, const QString &error) { say(QStringLiteral("failed %1 %2").arg(id, error)); });
        QObject::connect(client.runner.get(), &OutboxRunner::runFinished, &app, [&] {
            if (!client.runner->isRetryPending() && client.storedEntries().isEmpty()) {
                say(QStringLiteral("drained"));
                app.exit(0);
            }
        });
        client.runner->startOutbox(&client.slice);
        return app.exec();
    }
    say(QStringLiteral("unknown mode ") + mode);
    return 2;
}
