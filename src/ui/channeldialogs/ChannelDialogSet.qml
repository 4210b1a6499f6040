import QtQuick
import Vantu.ChannelDialogs

// The details and edit dialogs of one channel, for a channel screen to open. The edit dialog is
// made on its first opening and kept, so its fields hold what was first filled in.
QtObject {
    id: set
    property string orgId
    property var channel: ({})
    property Item host

    property ChannelDetailsDialog details: null
    property EditChannelDialog edit: null

    function showDetails(tab) {
        if (!set.details) {
            set.details = detailsComponent.createObject(set.host, { orgId: set.orgId })
            // The header's channel record stays current while the dialog is kept.
            set.details.channel = Qt.binding(() => set.channel)
        }
        set.details.tab = tab
        set.details.open()
    }
    function showEdit() {
        if (!set.edit)
            set.edit = editComponent.createObject(set.host, { orgId: set.orgId, channel: set.channel })
        set.edit.open()
    }

    readonly property Component detailsComponent: Component {
        ChannelDetailsDialog {}
    }
    readonly property Component editComponent: Component {
        EditChannelDialog {}
    }
}
