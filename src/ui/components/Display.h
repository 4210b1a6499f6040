#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vantu::ui {

// The shared display rules, callable from QML, and the minute tick that relative times follow:
// one timer for every row that shows one.
class Display : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The current time, renewed once a minute.
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
public:
    static constexpr int RELATIVE_TIME_TICK_MS = 60000;

    explicit Display(QObject *parent = nullptr);

    QDateTime now() const { return m_now; }
    // Where the time comes from (tests); reads it at once.
    void setClock(std::function<QDateTime()> clock);

    Q_INVOKABLE QString initials(const QString &name) const;
    // [start colour, end colour] of the name's gradient.
    Q_INVOKABLE QVariantList gradient(const QString &name) const;
    // Times are ISO 8601 texts from the server.
    Q_INVOKABLE QString relativeTime(const QString &iso) const;
    // The same against `now`: a binding that passes Display.now is renewed with it.
    Q_INVOKABLE QString relativeTime(const QString &iso, const QDateTime &now) const;
    Q_INVOKABLE QString strictRelativeTime(const QString &iso) const;
    Q_INVOKABLE QString formatDate(const QString &iso, const QString &pattern) const;

signals:
    void nowChanged();

private:
    void tick();

    std::function<QDateTime()> m_clock;
    QDateTime m_now;
    QTimer m_tick;
};

} // namespace vantu::ui
