import QtQuick
import Vantu.Components
import Vantu.Emoji

// A member record's avatar with the presence dot.
UserAvatar {
    property var member: ({})
    name: member.full_name || member.email || ""
    imageUrl: EmojiDisplay.mediaUrl(App.core, member.image || "")
    userId: member.user_id || ""
    showPresence: true
    onlineUserIds: App.presence ? App.presence.onlineUserIds : []
}
