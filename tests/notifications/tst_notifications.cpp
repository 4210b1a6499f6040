/*
 * Checks the pure notification helpers and the start-at-login switches without a desktop.
 * decideMessageNotification gets one message and a NotificationState built on the channels()
 * cache, and returns an alert, if any, whose body must equal notificationPreview of the text. The
 * tone tests measure synthesized samples for frequency, peak and decay, and check that a whole
 * sound is its tones summed at their start offsets. StartAtLogin is exercised on a temporary
 * config folder. StartupRegistry is exercised on MemoryRegistry, an in-memory Store whose writes
 * can be made to fail.
 */
#include "realtime/MessageNotifications.h"
#include "realtime/NotificationSound.h"
#include "realtime/PushSubscriptionControl.h"
#include "session/StartAtLogin.h"
#include "session/StartupRegistry.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace vantu;
using namespace vantu::realtime;

namespace {

// The signed-in user's id; rows that mention the user embed it in @{...}.
const QString ME = QStringLiteral("0b6f9a3e-5d2c-4f1a-9e8b-7c6d5e4f3a2b");

// The cached channels of org o1: a null name marks a direct message, is_muted silences a channel,
// and notification_pref selects mentions only or none, with the unknown value sometimes treated
// like all according to the rows below.
QJsonArray channels()
{
    return {QJsonObject{{"id", "general"}, {"name", "general"}, {"is_muted", false}},
            QJsonObject{{"id", "dm"}, {"name", QJsonValue::Null}},
            QJsonObject{{"id", "muted"}, {"name", "noise"}, {"is_muted", true}},
            QJsonObject{{"id", "ment"}, {"name", "releases"}, {"notification_pref", "mentions"}},
            QJsonObject{{"id", "none"}, {"name", "quiet"}, {"notification_pref", "none"}},
            QJsonObject{{"id", "odd"}, {"name", "odd"}, {"notification_pref", "sometimes"}}};
}

} // namespace

class NotificationsTest : public QObject
{
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
    void preview_data();
    void preview();
    void tone_data();
    void tone();
    void soundIsItsTonesTogether_data();
    void soundIsItsTonesTogether();
    void soundOffIsSilent();
    void pushIsUnsupported();
    void startAtLogin();
    void startAtLoginSwitchedOffByTheDesktop_data();
    void startAtLoginSwitchedOffByTheDesktop();
    void startAtLoginReportsFailure();
    void startupRegistry_data();
    void startupRegistry();
    void startupRegistryEnableAndDisable();
};

void NotificationsTest::decision_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("authorName");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("me");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("org");
    QTest::addColumn<bool>("windowActive");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title"); // empty: no notification

    // A body that mentions ME, used in the muted and none rows to show that a mention does not
    // override them.
    const QString mention = "hey @{" + ME + "}";
    // author, name, channel, body, me, enabled, org, active, path, title
    QTest::newRow("channel message") << "ann"
                                     << "Ann"
                                     << "general"
                                     << "hi" << ME << true << "o1" << false << "/chat/general"
                                     << "Ann · #general";
    // Each silent row changes one input from the first row: own author, no signed-in id,
    // notifications off, no org, or a channel missing from the cache.
    QTest::newRow("own message") << ME << "Me"
                                 << "general"
                                 << "hi" << ME << true << "o1" << false << "/chat"
                                 << "";
    QTest::newRow("signed out") << "ann"
                                << "Ann"
                                << "general"
                                << "hi"
                                << "" << true << "o1" << false << "/chat"
                                << "";
    QTest::newRow("notifications off") << "ann"
                                       << "Ann"
                                       << "general"
                                       << "hi" << ME << false << "o1" << false << "/chat"
                                       << "";
    QTest::newRow("no organisation") << "ann"
                                     << "Ann"
                                     << "general"
                                     << "hi" << ME << true << "" << false << "/chat"
                                     << "";
    QTest::newRow("channel not cached") << "ann"
                                        << "Ann"
                                        << "elsewhere"
                                        << "hi" << ME << true << "o1" << false << "/chat"
                                        << "";
    QTest::newRow("muted") << "ann"
                           << "Ann"
                           << "muted" << mention << ME << true << "o1" << false << "/chat"
                           << "";
    QTest::newRow("mentions only, not mentioned") << "ann"
                                                  << "Ann"
                                                  << "ment"
                                                  << "hey @{someone-else}" << ME << true << "o1" << false << "/chat"
                                                  << "";
    QTest::newRow("mentions only, mentioned") << "ann"
                                              << "Ann"
                                              << "ment" << mention << ME << true << "o1" << false << "/chat"
                                              << "Ann · #releases";
    QTest::newRow("preference none") << "ann"
                                     << "Ann"
                                     << "none" << mention << ME << true << "o1" << false << "/chat"
                                     << "";
    QTest::newRow("unknown preference counts as all") << "ann"
                                                      << "Ann"
                                                      << "odd"
                                                      << "hi" << ME << true << "o1" << false << "/chat"
                                                      << "Ann · #odd";
    // An active window already on the channel stays quiet, also on a deeper path under it; an
    // active window on a different channel still notifies.
    QTest::newRow("on screen, window active") << "ann"
                                              << "Ann"
                                              << "general"
                                              << "hi" << ME << true << "o1" << true << "/chat/general"
                                              << "";
    QTest::newRow("on screen with a query, window active") << "ann"
                                                           << "Ann"
                                                           << "general"
                                                           << "hi" << ME << true << "o1" << true << "/chat/general/x"
                                                           << "";
    QTest::newRow("other channel, window active") << "ann"
                                                  << "Ann"
                                                  << "general"
                                                  << "hi" << ME << true << "o1" << true << "/chat/dm"
                                                  << "Ann · #general";
    // A channel whose name is null is titled Direct message, and an author without author_name is
    // shown as New message.
    QTest::newRow("direct message") << "ann"
                                    << "Ann"
                                    << "dm"
                                    << "hi" << ME << true << "o1" << false << "/chat"
                                    << "Ann · Direct message";
    QTest::newRow("author without a name") << "ann"
                                           << ""
                                           << "general"
                                           << "hi" << ME << true << "o1" << false << "/chat"
                                           << "New message · #general";
}

void NotificationsTest::decision()
{
    QFETCH(QString, author);
    QFETCH(QString, authorName);
    QFETCH(QString, channel);
    QFETCH(QString, body);
    QFETCH(QString, me);
    QFETCH(bool, enabled);
    QFETCH(QString, org);
    QFETCH(bool, windowActive);
    QFETCH(QString, path);
    QFETCH(QString, title);

    QJsonObject message{{"id", "m1"}, {"author_id", author}, {"channel_id", channel}, {"body", body}};
    // An empty authorName means the key is left out, not set to an empty string.
    if (!authorName.isEmpty())
        message.insert("author_name", authorName);
    // Fields in order: signed-in id, notifications enabled, active org, cached channels, window
    // active, current route path.
    const NotificationState state{me, enabled, org, channels(), windowActive, path};
    const std::optional<MessageAlert> alert = decideMessageNotification(message, state);
    QCOMPARE(alert.has_value(), !title.isEmpty());
    if (!alert)
        return;
    QCOMPARE(alert->title, title);
    QCOMPARE(alert->channelId, channel);
    // The alert body is the same preview that the preview rows pin down.
    QCOMPARE(alert->body, notificationPreview(body));
}

void NotificationsTest::preview_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("preview");

    // An @{...} holding the user id, even upper-cased, becomes @mention; link and image targets
    // are dropped and only the link text is kept.
    QTest::newRow("marks, mention, link") << "**Hi** @{" + ME.toUpper() + "} see [docs](https://x.test/a_b)"
                                          << "Hi @mention see docs";
    QTest::newRow("short braces are no mention") << "@{abc} ok"
                                                 << "@{abc} ok";
    QTest::newRow("every mark") << "# T *a* _b_ `c` ~~d~~ > e"
                                << "T a b c d e";
    QTest::newRow("image") << "look ![a chart](https://x.test/c.png) here"
                           << "look here";
    // Runs of spaces, tabs and line breaks become one space, and both ends are trimmed.
    QTest::newRow("whitespace") << "  one\n\n\ttwo   three \r\n"
                                << "one two three";
    QTest::newRow("exactly the limit") << QString(140, 'a') << QString(140, 'a');
    // Longer text is cut to 139 characters plus an ellipsis, 140 in all.
    QTest::newRow("over the limit") << QString(200, 'a') << QString(139, 'a') + QChar(0x2026);
    // The raw text is 144 characters, but collapsing the five spaces to one leaves 70 + 1 + 69 =
    // 140, so nothing is cut.
    QTest::newRow("cut counts after collapsing")
        << QString(70, 'a') + "     " + QString(69, 'b') << QString(70, 'a') + " " + QString(69, 'b');
}

void NotificationsTest::preview()
{
    QFETCH(QString, text);
    QFETCH(QString, preview);
    QCOMPARE(notificationPreview(text), preview);
}

void NotificationsTest::tone_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("peak");

    // Ping and knock have two tones each; ping's second tone starts at 0.12 s, while its first,
    // 0.16 s long, is still sounding.
    QTest::newRow("ping, first") << "ping" << 0 << 660.0 << 0.0 << 0.16 << 0.14;
    QTest::newRow("ping, second") << "ping" << 1 << 990.0 << 0.12 << 0.22 << 0.14;
    QTest::newRow("pop") << "pop" << 0 << 520.0 << 0.0 << 0.12 << 0.16;
    QTest::newRow("knock, first") << "knock" << 0 << 180.0 << 0.0 << 0.14 << 0.18;
    QTest::newRow("knock, second") << "knock" << 1 << 150.0 << 0.14 << 0.16 << 0.18;
}

void NotificationsTest::tone()
{
    QFETCH(QString, value);
    QFETCH(int, index);
    QFETCH(double, frequency);
    QFETCH(double, start);
    QFETCH(double, duration);
    QFETCH(double, peak);

    const QList<NotificationTone> tones = notificationTones(value);
    QVERIFY(index < tones.size());
    const NotificationTone tone = tones[index];
    // start is compared exactly; frequency, duration and peak are measured from the samples below.
    QCOMPARE(tone.start, start);

    const int rate = 48000;
    const QList<float> samples = synthesizeNotificationTone(tone, rate);
    // A tone lasts its duration plus the tail, rounded to whole samples, e.g. 0.16 s at 48000 Hz
    // gives 7680 samples before the tail.
    QCOMPARE(samples.size(), qsizetype(std::lround((duration + TONE_TAIL_S) * rate)));
    // Largest absolute sample between two times in seconds, with the indices clamped to the sample
    // range.
    const auto loudestIn = [&samples](double from, double to) {
        double loudest = 0;
        for (qsizetype i = std::max<qsizetype>(0, std::lround(from * rate));
             i < std::min<qsizetype>(samples.size(), std::lround(to * rate)); ++i)
            loudest = std::max(loudest, std::abs(double(samples[i])));
        return loudest;
    };

    // Two zero crossings per period, the quiet tail included.
    int crossings = 0;
    for (qsizetype i = 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    // A sine crosses zero twice per period, so crossings divided by twice the length gives Hz; a
    // 660 Hz tone over 1 s gives about 1320 crossings. The 2% margin absorbs the partial periods
    // at the ends.
    const double measured = crossings / (2 * (duration + TONE_TAIL_S));
    QVERIFY2(std::abs(measured - frequency) < frequency * 0.02, qPrintable(QString::number(measured)));

    // The crest nearest the envelope's peak lies up to a quarter period away from it.
    const double loudest = loudestIn(0, duration);
    // The peak bounds every sample, with 1e-6 allowed for float rounding, and the sampled crest
    // must reach at least 85% of it.
    QVERIFY2(loudest <= peak + 1e-6 && loudest >= peak * 0.85, qPrintable(QString::number(loudest)));
    // Halfway through the decay the level is the geometric mean of peak and floor; at the end it
    // holds the floor.
    const double period = 1 / frequency;
    const double middle = TONE_ATTACK_S + (duration - TONE_ATTACK_S) / 2;
    // One whole period around the middle of the decay is searched so it always holds a crest; its
    // ratio to sqrt(peak × floor) must fall between 0.8 and 1.25.
    const double ratio = loudestIn(middle - period / 2, middle + period / 2) / std::sqrt(peak * TONE_FLOOR);
    QVERIFY2(ratio > 0.8 && ratio < 1.25, qPrintable(QString::number(ratio)));
    // Through the tail after the duration, no sample rises above the floor, with 1% slack.
    QVERIFY2(loudestIn(duration, duration + TONE_TAIL_S) <= TONE_FLOOR * 1.01,
             qPrintable(QString::number(loudestIn(duration, duration + TONE_TAIL_S))));
}

void NotificationsTest::soundIsItsTonesTogether_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("length");
    // Whole-sound lengths in seconds; ping's second tone alone runs from 0.12 s to 0.34 s before
    // its tail.
    QTest::newRow("ping") << "ping" << 0.36;
    QTest::newRow("pop") << "pop" << 0.14;
    QTest::newRow("knock") << "knock" << 0.32;
}

void NotificationsTest::soundIsItsTonesTogether()
{
    QFETCH(QString, value);
    QFETCH(double, length);
    const int rate = 44100;
    const QList<float> sound = synthesizeNotificationSound(value, rate);
    QCOMPARE(sound.size(), qsizetype(std::lround(length * rate)));
    // Each tone is added at its own start offset, so the overlapping tones of ping add sample by
    // sample.
    QList<float> sum(sound.size(), 0.0f);
    for (const NotificationTone &tone : notificationTones(value)) {
        const QList<float> samples = synthesizeNotificationTone(tone, rate);
        // For example, ping's second tone at 0.12 s and 44100 Hz starts at sample 5292.
        const qsizetype first = std::lround(tone.start * rate);
        for (qsizetype i = 0; i < samples.size(); ++i)
            sum[first + i] += samples[i];
    }
    for (qsizetype i = 0; i < sound.size(); ++i)
        QVERIFY2(std::abs(sound[i] - sum[i]) < 1e-6, qPrintable(QString::number(i)));
}

void NotificationsTest::soundOffIsSilent()
{
    // The value off and an unknown name both give no samples.
    QVERIFY(synthesizeNotificationSound("off", 48000).isEmpty());
    QVERIFY(synthesizeNotificationSound("chime", 48000).isEmpty());
}

void NotificationsTest::pushIsUnsupported()
{
    PushSubscriptionControl control;
    // enable changes nothing where push is unsupported: permission stays unsupported, and nothing
    // is subscribed or pending.
    control.enable();
    QCOMPARE(control.permission(), QStringLiteral("unsupported"));
    QVERIFY(!control.isSubscribed());
    QVERIFY(!control.isBusy());
}

void NotificationsTest::startAtLogin()
{
    QTemporaryDir home;
    // defaultConfigHome follows XDG_CONFIG_HOME, so the entry lands in the temporary folder; the
    // variable is unset again below.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const session::StartAtLogin entry(session::StartAtLogin::defaultConfigHome(), "/opt/Vantu Chat/vantu-chat");
    QCOMPARE(entry.entryPath(), home.path() + "/autostart/vantu-chat.desktop");

    QString error;
    // isEnabled returns an optional; false here means the check succeeded and no entry exists.
    QCOMPARE(entry.isEnabled(&error), std::optional<bool>(false));
    QVERIFY2(entry.enable(&error), qPrintable(error));
    QCOMPARE(entry.isEnabled(&error), std::optional<bool>(true));
    QFile file(entry.entryPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The executable path contains a space, so Exec holds it in double quotes.
    QVERIFY(file.readAll().contains("\nExec=\"/opt/Vantu Chat/vantu-chat\"\n"));
    file.close();

    QVERIFY2(entry.disable(&error), qPrintable(error));
    QVERIFY(!QFile::exists(entry.entryPath()));
    QCOMPARE(entry.isEnabled(&error), std::optional<bool>(false));
    // Disabling when no entry exists still succeeds.
    QVERIFY2(entry.disable(&error), qPrintable(error));
    qunsetenv("XDG_CONFIG_HOME");

    // In execValue, $ and a double quote each get two backslashes, a backslash becomes four, %
    // becomes %%, and the whole path is wrapped in double quotes.
    QCOMPARE(session::StartAtLogin::execValue("/a/$b\"c\\d%e"), "\"/a/\\\\$b\\\\\"c\\\\\\\\d%%e\"");
}

void NotificationsTest::startAtLoginSwitchedOffByTheDesktop_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("enabled");
    // Each line is appended to the entry's main group, so it counts there; the following [Desktop
    // Action other] group also says Hidden=true and must be ignored, as the not hidden row shows.
    QTest::newRow("hidden") << QByteArray("Hidden=true") << false;
    QTest::newRow("switched off") << QByteArray("X-GNOME-Autostart-enabled=false") << false;
    QTest::newRow("not hidden") << QByteArray("Hidden=false") << true;
}

void NotificationsTest::startAtLoginSwitchedOffByTheDesktop()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, enabled);
    QTemporaryDir home;
    const session::StartAtLogin entry(home.path(), "/usr/bin/vantu-chat");
    QVERIFY(entry.enable());
    QFile file(entry.entryPath());
    QVERIFY(file.open(QIODevice::Append));
    file.write(line + "\n[Desktop Action other]\nHidden=true\n");
    file.close();
    QCOMPARE(entry.isEnabled(), std::optional<bool>(enabled));
    // Enabling again writes a fresh entry over the switched-off one.
    QVERIFY(entry.enable());
    QCOMPARE(entry.isEnabled(), std::optional<bool>(true));
}

void NotificationsTest::startAtLoginReportsFailure()
{
    QTemporaryDir home;
    // A file where the autostart folder belongs: nothing can be written there.
    QFile blocker(home.filePath("autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const session::StartAtLogin entry(home.path(), "/usr/bin/vantu-chat");
    QString error;
    // enable reports the failure through error, with text starting Couldn't, and leaves nothing
    // that reads as enabled.
    QVERIFY(!entry.enable(&error));
    QVERIFY(error.startsWith("Couldn't"));
    QCOMPARE(entry.isEnabled(), std::optional<bool>(false));

    QString emptyPath;
    // An empty executable path is refused with a nonempty error.
    QVERIFY(!session::StartAtLogin(home.path(), "").enable(&emptyPath));
    QVERIFY(!emptyPath.isEmpty());
}

namespace {
// The two registry values in memory, with a switch that makes every write fail.
class MemoryRegistry : public session::StartupRegistry::Store
{
public:
    QHash<QString, QByteArray> values;
    bool failWrites = false;

    // Keeps the two registry keys apart by prefix, e.g. Key::Run with a name becomes run/ followed
    // by that name.
    static QString id(Key key, const QString &name) { return (key == Key::Run ? "run/" : "approved/") + name; }
    std::optional<QByteArray> read(Key key, const QString &name) const override
    {
        const auto found = values.constFind(id(key, name));
        return found == values.constEnd() ? std::nullopt : std::optional<QByteArray>(*found);
    }
    // The unnamed bool is ignored; with failWrites set, every write fails with an error text and
    // stores nothing.
    bool write(Key key, const QString &name, const QByteArray &value, bool, QString *error) override
    {
        if (failWrites) {
            *error = "Couldn't change the start-up registration (error 5).";
            return false;
        }
        values.insert(id(key, name), value);
        return true;
    }
    // Removing an absent value still succeeds.
    bool remove(Key key, const QString &name, QString *) override
    {
        values.remove(id(key, name));
        return true;
    }
};
} // namespace

void NotificationsTest::startupRegistry_data()
{
    QTest::addColumn<QByteArray>("run");
    QTest::addColumn<QByteArray>("approval"); // empty: no approval record
    QTest::addColumn<bool>("enabled");
    // Approval records for on and off, twelve bytes each, compared byte for byte.
    const QByteArray on = QByteArray::fromHex("020000000000000000000000");
    const QByteArray off = QByteArray::fromHex("030000000000000000000000");
    // A run entry is required; the approval record matters only when it holds the off value, and a
    // missing record counts as enabled.
    QTest::newRow("registered, approved") << QByteArray("\"C:\\v.exe\"") << on << true;
    QTest::newRow("registered, no approval record") << QByteArray("\"C:\\v.exe\"") << QByteArray() << true;
    QTest::newRow("registered, switched off by the user") << QByteArray("\"C:\\v.exe\"") << off << false;
    QTest::newRow("not registered, approved") << QByteArray() << on << false;
}

void NotificationsTest::startupRegistry()
{
    QFETCH(QByteArray, run);
    QFETCH(QByteArray, approval);
    auto store = std::make_unique<MemoryRegistry>();
    if (!run.isEmpty())
        store->values.insert("run/Vantu Chat", run);
    if (!approval.isEmpty())
        store->values.insert("approved/Vantu Chat", approval);
    // QTEST compares against the enabled column of the current row.
    QTEST(session::StartupRegistry(std::move(store), "C:/v.exe").isEnabled(), "enabled");
}

void NotificationsTest::startupRegistryEnableAndDisable()
{
    auto owned = std::make_unique<MemoryRegistry>();
    MemoryRegistry *store = owned.get();
    // A start-up entry the user switched off is approved again by enabling.
    store->values.insert("approved/Vantu Chat", QByteArray::fromHex("030000000000000000000000"));
    session::StartupRegistry registry(std::move(owned), "/Program Files/Vantu Chat/vantu-chat.exe");
    // enable writes the run value for the executable path and rewrites the approval record to the
    // on value.
    QVERIFY(registry.enable());
    QVERIFY(registry.isEnabled());
    QCOMPARE(store->values.value("run/Vantu Chat"),
             session::StartupRegistry::runValue("/Program Files/Vantu Chat/vantu-chat.exe").toUtf8());
    QCOMPARE(store->values.value("approved/Vantu Chat"), QByteArray::fromHex("020000000000000000000000"));
    QVERIFY(registry.disable());
    QVERIFY(!registry.isEnabled());
    // disable removes both the run and the approval value, leaving the store empty.
    QVERIFY(store->values.isEmpty());

    store->failWrites = true;
    QString error;
    // With writes failing, enable returns false with an error starting Couldn't, and the entry
    // stays disabled.
    QVERIFY(!registry.enable(&error));
    QVERIFY(error.startsWith("Couldn't"));
    QVERIFY(!registry.isEnabled());
}

QTEST_GUILESS_MAIN(NotificationsTest)
#include "tst_notifications.moc"
