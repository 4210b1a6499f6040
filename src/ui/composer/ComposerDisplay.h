// What a channel composer shows from its channel: the placeholder ("Message #general", "Message
// Ann Lee", "Message yourself", or "Message…" while the channel loads).
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

class ComposerDisplay : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The channel record (getChannel); empty while loading.
    Q_PROPERTY(QVariant channel READ channel WRITE setChannel NOTIFY inputsChanged)
    // The channel's members (listChannelMembers).
    Q_PROPERTY(QVariant members READ members WRITE setMembers NOTIFY inputsChanged)
    Q_PROPERTY(QString myId READ myId WRITE setMyId NOTIFY inputsChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY placeholderChanged)
public:
    using QObject::QObject;

    QVariant channel() const { return m_channel.toVariantMap(); }
    void setChannel(const QVariant &channel);
    QVariant members() const { return m_members.toVariantList(); }
    void setMembers(const QVariant &members);
    QString myId() const { return m_myId; }
    void setMyId(const QString &myId);
    QString placeholder() const { return m_placeholder; }

signals:
    void inputsChanged();
    void placeholderChanged();

private:
    void update();

    QJsonObject m_channel;
    QJsonArray m_members;
    QString m_myId;
    QString m_placeholder = QStringLiteral("Message…");
};

} // namespace vantu::ui
