// The notification sounds: short sine tones with a 10 ms linear attack and an exponential decay,
// synthesised as PCM and played through the default audio output.
#pragma once

#include <QAudioFormat>
#include <QBuffer>
#include <QList>
#include <QObject>
#include <QString>

class QAudioSink;

namespace vantu::realtime {

// One tone of a sound: it starts at `start` seconds, peaks `peak` after the attack and has decayed
// to TONE_FLOOR at `start` + `duration`; it holds that level for TONE_TAIL_S more.
struct NotificationTone
{
    double frequencyHz = 0;
    double start = 0;
    double duration = 0;
    double peak = 0;
};

constexpr double TONE_ATTACK_S = 0.01;
constexpr double TONE_FLOOR = 0.0001;
constexpr double TONE_TAIL_S = 0.02;

// The tones of a sound choice ("ping", "pop", "knock"); none for "off" or a value not known.
QList<NotificationTone> notificationTones(const QString &value);
// One tone as mono samples at `sampleRate`, from its start to the end of its tail.
QList<float> synthesizeNotificationTone(const NotificationTone &tone, int sampleRate);
// The sound as mono samples in [-1, 1] at `sampleRate`, from its start to the end of its last tone.
QList<float> synthesizeNotificationSound(const QString &value, int sampleRate);

// Plays one sound at a time on the default audio output; the output is opened on first use and
// kept. Without an audio device nothing is played, and that is logged once.
class NotificationSoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit NotificationSoundPlayer(QObject *parent = nullptr);
    ~NotificationSoundPlayer() override;

    // The program's player, owned by the application object.
    static NotificationSoundPlayer &shared();

    void play(const QString &value);

private:
    bool ensureSink();

    QAudioSink *m_sink = nullptr;
    QAudioFormat m_format;
    QBuffer m_buffer;
    bool m_unavailable = false;
};

} // namespace vantu::realtime
