import QtQuick
import Corvalune.SetBuilder

// The Set Builder sheet's view of one workspace (src/ui/setbuilder), built by SetBuilderSheet.qml
// when a workspace opens: the Set Builder's types are compiled only once it is first used.
ReviewSetView {
    objectName: "setBuilderWorkspaceView"
}
