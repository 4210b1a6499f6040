#pragma once

#include "render/MessageBody.h"

#include <QJsonArray>
#include <QObject>

namespace vantu::channel {

// A conversation's members as mention chips name them: one directory per conversation, made again
// only when the member list changes, shared by every body of the conversation's rows.
class ChannelMentions : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const render::MentionDirectory &directory() const { return m_directory; }
    void setMembers(const QJsonArray &members);

signals:
    void changed();

private:
    QJsonArray m_members;
    render::MentionDirectory m_directory = render::MentionDirectory::fromMembers({});
};

} // namespace vantu::channel
