import QtQuick
import Vantu.Components

// One conversation: its header, its messages and the composer.
Item {
    property string channelId
}
