import QtQuick
import Vantu.Components

// The left column of the workspace: the organisation, navigation and conversation lists.
Rectangle {
    property var organization: ({})
    color: Style.raised
    radius: Style.radius
}
