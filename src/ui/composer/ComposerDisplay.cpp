#include "ComposerDisplay.h"

#include "ComposerRules.h"

#include <QJsonValue>

namespace vantu::ui {

void ComposerDisplay::setChannel(const QVariant &channel)
{
    const QJsonObject record = recordsFromQml(channel).toObject();
    if (record == m_channel)
        return;
    m_channel = record;
    emit inputsChanged();
    update();
}

void ComposerDisplay::setMembers(const QVariant &members)
{
    const QJsonArray records = recordsFromQml(members).toArray();
    if (records == m_members)
        return;
    m_members = records;
    emit inputsChanged();
    update();
}

void ComposerDisplay::setMyId(const QString &myId)
{
    if (myId == m_myId)
        return;
    m_myId = myId;
    emit inputsChanged();
    update();
}

void ComposerDisplay::update()
{
    const QString placeholder = composerPlaceholder(m_channel, m_members, m_myId);
    if (placeholder == m_placeholder)
        return;
    m_placeholder = placeholder;
    emit placeholderChanged();
}

} // namespace vantu::ui
