import QtQuick
import Vantu.Components

// A member record's avatar with the presence dot.
UserAvatar {
    property var member: ({})
    name: member.full_name || member.email || ""
    imageUrl: member.image || ""
    userId: member.user_id || ""
    showPresence: true
    onlineUserIds: App.session ? App.session.presence.onlineUserIds : []
}
