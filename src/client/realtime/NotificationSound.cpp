/*
 * Synthesises the notification sounds from their tone lists and plays them.
 * synthesizeNotificationTone shapes each tone with toneLevel's envelope, and
 * synthesizeNotificationSound mixes the tones at their start offsets. The shared player opens the
 * default output once through ensureSink. It then writes each mono sample into every channel in
 * the device's sample format with appendSample, and replaces any sound still playing.
 */
#include "realtime/NotificationSound.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numbers>

Q_LOGGING_CATEGORY(lcNotificationSound, "vantu.realtime.sound")

namespace vantu::realtime {

namespace {

// Gives the envelope `local` seconds into the tone: a linear rise to the peak, then a geometric
// fall that reaches TONE_FLOOR exactly at `duration`. For "pop" (peak 0.16, duration 0.12), the
// level is 0.08 at 0.005 s; at 0.065 s the progress is 0.5, giving 0.16 × 0.025 = 0.004.
double toneLevel(const NotificationTone &tone, double local)
{
    if (local < TONE_ATTACK_S)
        return tone.peak * local / TONE_ATTACK_S;
    if (local < tone.duration) {
        const double progress = (local - TONE_ATTACK_S) / (tone.duration - TONE_ATTACK_S);
        return tone.peak * std::pow(TONE_FLOOR / tone.peak, progress);
    }
    return TONE_FLOOR;
}

// Appends one sample in host byte order, scaled to the format's range. UInt8 is centred on 128,
// and Int16 or any format not listed takes the default branch.
void appendSample(QByteArray &bytes, QAudioFormat::SampleFormat format, float sample)
{
    switch (format) {
    case QAudioFormat::Float:
        bytes.append(reinterpret_cast<const char *>(&sample), sizeof sample);
        break;
    case QAudioFormat::Int32: {
        const qint32 value = qint32(std::lround(double(sample) * 2147483647.0));
        bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
        break;
    }
    case QAudioFormat::UInt8:
        bytes.append(char(quint8(std::lround(128.0 + double(sample) * 127.0))));
        break;
    default: {
        const qint16 value = qint16(std::lround(double(sample) * 32767.0));
        bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
        break;
    }
    }
}

} // namespace

QList<NotificationTone> notificationTones(const QString &value)
{
    if (value == QLatin1StringView("ping"))
        return {{660, 0, 0.16, 0.14}, {990, 0.12, 0.22, 0.14}};
    if (value == QLatin1StringView("pop"))
        return {{520, 0, 0.12, 0.16}};
    if (value == QLatin1StringView("knock"))
        return {{180, 0, 0.14, 0.18}, {150, 0.14, 0.16, 0.18}};
    return {};
}

QList<float> synthesizeNotificationTone(const NotificationTone &tone, int sampleRate)
{
    if (sampleRate <= 0)
        return {};
    // The length covers the tone and its tail: "pop" at 48000 Hz gives (0.12 + 0.02) × 48000 =
    // 6720 samples.
    QList<float> samples(qsizetype(std::lround((tone.duration + TONE_TAIL_S) * sampleRate)), 0.0f);
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const double local = double(i) / sampleRate;
        samples[i] = float(toneLevel(tone, local) * std::sin(2 * std::numbers::pi * tone.frequencyHz * local));
    }
    return samples;
}

QList<float> synthesizeNotificationSound(const QString &value, int sampleRate)
{
    const QList<NotificationTone> tones = notificationTones(value);
    if (tones.isEmpty() || sampleRate <= 0)
        return {};
    double end = 0;
    for (const NotificationTone &tone : tones)
        end = std::max(end, tone.start + tone.duration + TONE_TAIL_S);
    // For "ping" at 48000 Hz, the end is 0.36 s, or 17280 samples. The second tone starts at
    // sample 5760, and its 11520 samples end exactly at the buffer's end. It sums with the first
    // tone between 0.12 s and 0.18 s.
    QList<float> samples(qsizetype(std::lround(end * sampleRate)), 0.0f);
    // Tones that overlap sound together.
    for (const NotificationTone &tone : tones) {
        const qsizetype first = qsizetype(std::lround(tone.start * sampleRate));
        const QList<float> toneSamples = synthesizeNotificationTone(tone, sampleRate);
        // The bound on `first + i` stops a tone whose rounded length overshoots the buffer from
        // writing past its end.
        for (qsizetype i = 0; i < toneSamples.size() && first + i < samples.size(); ++i)
            samples[first + i] += toneSamples[i];
    }
    return samples;
}

NotificationSoundPlayer::NotificationSoundPlayer(QObject *parent)
    : QObject(parent)
{
}

NotificationSoundPlayer::~NotificationSoundPlayer()
{
    // m_sink is a child and is deleted only by ~QObject, after the member m_buffer is already
    // destroyed. It is stopped here while the buffer it reads still exists.
    if (m_sink)
        m_sink->stop();
}

NotificationSoundPlayer &NotificationSoundPlayer::shared()
{
    static QPointer<NotificationSoundPlayer> player;
    // The QPointer lets a later call create a new player if the previous one has been deleted.
    if (!player)
        player = new NotificationSoundPlayer(QCoreApplication::instance());
    return *player;
}

bool NotificationSoundPlayer::ensureSink()
{
    if (m_sink)
        return true;
    // A missing device is remembered, so the log line appears once and later plays return at once.
    if (m_unavailable)
        return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        m_unavailable = true;
        qCInfo(lcNotificationSound) << "no audio output; notification sounds stay silent";
        return false;
    }
    m_format = device.preferredFormat();
    // An unusable preferred format falls back to 48 kHz, mono, 16-bit.
    if (m_format.sampleRate() <= 0 || m_format.channelCount() <= 0) {
        m_format.setSampleRate(48000);
        m_format.setChannelCount(1);
        m_format.setSampleFormat(QAudioFormat::Int16);
    }
    m_sink = new QAudioSink(device, m_format, this);
    return true;
}

void NotificationSoundPlayer::play(const QString &value)
{
    if (notificationTones(value).isEmpty() || !ensureSink())
        return;
    const QList<float> samples = synthesizeNotificationSound(value, m_format.sampleRate());
    QByteArray bytes;
    bytes.reserve(samples.size() * m_format.bytesPerFrame());
    for (float sample : samples) {
        for (int channel = 0; channel < m_format.channelCount(); ++channel)
            appendSample(bytes, m_format.sampleFormat(), sample);
    }
    // A sound still playing gives way to the new one.
    m_sink->stop();
    // Closing and reopening the buffer resets its read position, so the new sound plays from its
    // first byte.
    m_buffer.close();
    m_buffer.setData(bytes);
    if (!m_buffer.open(QIODevice::ReadOnly))
        return;
    m_sink->start(&m_buffer);
}

} // namespace vantu::realtime
