// One of our slate peers in a process of its own, for the interop sessions: it joins a slate
// stream, makes seeded random edits, then answers commands on stdin like the JavaScript peer:
// "report" -> one JSON line {event:"report", text, sv, synced}; "quit".
// Usage: vantu-slate-peer URL SEED OPS

#include "RandomSlateEditor.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <unistd.h>

using namespace vantu;

namespace {

void writeLine(const QJsonObject &line)
{
    // Compact JSON plus a newline gives one object per line, and flushing sends each line at once
    // to the process reading stdout.
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Program name plus URL, seed and op count; anything else prints the usage and exits with 2.
    if (args.size() != 4) {
        fprintf(stderr, "usage: vantu-slate-peer URL SEED OPS\n");
        return 2;
    }
    crdt::Doc doc;
    realtime::CodeSessionProvider provider(args[1], doc);
    RandomSlateEditor editor(doc, provider, args[2].toUInt());
    const auto synced = [&] {
        return provider.status() == QLatin1String("synced");
    };

    provider.connect();
    editor.start(args[3].toInt());
    // Polled every 50 ms: once all edits are made and the provider reports synced, a single "done"
    // line is written and the timer stops.
    QTimer doneCheck;
    QObject::connect(&doneCheck, &QTimer::timeout, [&] {
        if (editor.remaining() <= 0 && synced()) {
            doneCheck.stop();
            writeLine({{"event", "done"}, {"failures", editor.failures()}});
        }
    });
    doneCheck.start(50);

    QByteArray input;
    QSocketNotifier stdinReady(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinReady, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        input.append(buffer, n);
        // Input may arrive in pieces, so only complete lines are handled and any partial line
        // stays buffered; commands other than "report" and "quit" are ignored.
        for (qsizetype end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
            const QByteArray command = input.left(end).trimmed();
            input.remove(0, end + 1);
            if (command == "report") {
                QJsonObject sv;
                // The state vector becomes an object from client id (as text) to clock, the clock
                // written as a JSON number.
                for (const auto &[client, clock] : doc.stateVector())
                    sv.insert(QString::number(client), double(clock));
                writeLine({{"event", "report"},
                           {"text", QString::fromStdString(doc.getText("content").toString())},
                           {"sv", sv},
                           {"synced", synced()}});
            } else if (command == "quit") {
                // After destroy() the event loop keeps running for 100 ms before the process
                // quits.
                provider.destroy();
                QTimer::singleShot(100, &app, &QCoreApplication::quit);
            }
        }
    });
    return app.exec();
}
