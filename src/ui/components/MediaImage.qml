import QtQuick
import Vantu.Components

// An image the server names by `path`: a relative path loads from the API base, an absolute
// address as it is. Shown once loaded, so what lies beneath stands in until then and on failure.
Image {
    property string path
    source: App.mediaUrl(path)
    visible: status === Image.Ready
    fillMode: Image.PreserveAspectCrop
    asynchronous: true
}
