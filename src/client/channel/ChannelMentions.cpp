#include "channel/ChannelMentions.h"

namespace vantu::channel {

void ChannelMentions::setMembers(const QJsonArray &members)
{
    if (members == m_members)
        return;
    m_members = members;
    m_directory = render::MentionDirectory::fromMembers(members);
    emit changed();
}

} // namespace vantu::channel
