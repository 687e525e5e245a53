import QtQuick
import QtQuick.Controls
import Corvalune.Theme
import Corvalune.Common
import Corvalune.App

// The main window: the update banner above the main content, and the app menu with the
// "check for updates" command. Without an app object (the render tool, design previews) it shows
// the content with no services.
ApplicationWindow {
    id: root

    /// The composition root with every service; main() always gives it.
    property CorvaluneApp app: null

    title: "Corvalune"
    width: 520
    height: 700
    minimumWidth: root.app ? 480 : 0
    minimumHeight: root.app ? 600 + (banner.visible ? banner.height : 0) + (root.menuBar ? root.menuBar.height : 0) : 0
    visible: true
    color: Theme.windowBase

    font.family: Theme.fontFamily
    font.pixelSize: Theme.bodySize

    // The Controls' own pieces (the menu, Qt's file chooser where the desktop offers none) in
    // the app's dark colours rather than the style's light ones.
    palette.window: Theme.grey(0.12)
    palette.windowText: Theme.textPrimary
    palette.base: Theme.grey(0.09)
    palette.alternateBase: Theme.grey(0.13)
    palette.text: Theme.textPrimary
    palette.button: Theme.grey(0.2)
    palette.buttonText: Theme.textPrimary
    palette.brightText: Theme.textPrimary
    palette.highlight: Theme.green
    palette.highlightedText: Theme.ink
    palette.light: Theme.grey(0.3)
    palette.midlight: Theme.grey(0.24)
    palette.mid: Theme.grey(0.18)
    palette.dark: Theme.grey(0.07)
    palette.shadow: Theme.black(1)
    palette.placeholderText: Theme.grey(0.5)
    palette.toolTipBase: Theme.grey(0.16)
    palette.toolTipText: Theme.textPrimary
    palette.link: Theme.blue

    background: WindowBackground {}

    // Without a window manager nobody gives a new window the keys: until the pointer came over it
    // they went nowhere. The window asks for them the first time it shows.
    onVisibleChanged: _private.takeKeysOnFirstShow()
    Component.onCompleted: _private.takeKeysOnFirstShow()

    menuBar: _private.hasServices ? appMenuBar : null

    // What the first screen does not need (the engine, the update probe, analytics, the URL
    // schemes) starts once that screen is on screen, so that it does not hold the first frame back.
    FirstContentFrame {
        id: firstContentFrame

        objectName: "firstContentFrame"
        window: root
        contentShown: mainContent.item !== null && mainContent.item.contentShown !== false
        onReachedChanged: {
            if (firstContentFrame.reached && root.app)
                root.app.windowContentShown();
        }
    }

    // A command of the app menu. The colours above count for every state, so one that cannot run
    // now is faded as the app's own buttons are.
    component Command: MenuItem {
        opacity: enabled ? 1 : 0.4
    }

    MenuBar {
        id: appMenuBar

        objectName: "appMenuBar"
        visible: _private.hasServices

        Menu {
            id: appMenu

            objectName: "appMenu"
            title: L10n.string("app.menu.title", L10n.revision)
            // As wide as its longest item: the style's fixed width cuts the longer Spanish items.
            width: {
                let widest = 0;
                for (let i = 0; i < appMenu.count; ++i) {
                    const item = appMenu.itemAt(i);
                    if (item)
                        widest = Math.max(widest, item.implicitWidth);
                }
                return Math.max(appMenu.implicitWidth, widest + appMenu.leftPadding + appMenu.rightPadding);
            }

            Command {
                text: L10n.string("app.command.check_updates", L10n.revision)
                enabled: _private.updateChecker !== null && _private.updateChecker.canCheckForUpdates
                onTriggered: root.app.checkForUpdates()
            }
            Command {
                text: L10n.string("app.command.playback_readiness", L10n.revision)
                enabled: !startupFailure.shouldShowStartupFailure
                onTriggered: mainContent.item.showPlaybackReadiness()
            }
            Command {
                id: setBuilderCommand

                /// Why the command is off over a generate screen ("" otherwise).
                readonly property string unavailableReason: mainContent.item !== null
                                                            && mainContent.item.setBuilderUnavailableReason !== undefined
                                                            ? mainContent.item.setBuilderUnavailableReason : ""

                objectName: "command.setBuilder"
                text: L10n.string("app.command.set_builder", L10n.revision)
                enabled: !startupFailure.shouldShowStartupFailure && mainContent.item !== null
                         && mainContent.item.canShowSetBuilder === true
                onTriggered: mainContent.item.showSetBuilder()
                ToolTip.text: setBuilderCommand.unavailableReason
                ToolTip.visible: setBuilderHover.hovered && !setBuilderCommand.enabled
                                 && setBuilderCommand.unavailableReason !== ""
                ToolTip.delay: 500

                // A disabled item still takes hover here, for its reason.
                HoverHandler { id: setBuilderHover }
            }
            MenuSeparator {}
            Command {
                text: L10n.string("app.command.quit", L10n.revision)
                onTriggered: Qt.quit()
            }
        }
    }

    // F10 opens the menu bar's menu, as on the Linux desktops: the bar has no other way in from the
    // keyboard. The arrows, Return and Escape work from there.
    Shortcut {
        sequence: "F10"
        enabled: root.menuBar === appMenuBar && appMenuBar.visible
        onActivated: {
            const title = appMenuBar.itemAt(0);
            if (title !== null && !appMenu.visible)
                title.triggered();
        }
    }

    Shortcut {
        sequence: StandardKey.Quit
        enabled: _private.hasServices
        onActivated: Qt.quit()
    }

    Column {
        anchors.fill: parent

        UpdateBanner {
            id: banner

            objectName: "updateBanner"
            width: parent.width
            visible: _private.updateChecker !== null && _private.updateChecker.hasAvailableUpdate
            version: _private.updateChecker ? _private.updateChecker.availableVersion : ""
            onUpdateRequested: root.app.checkForUpdates()
        }

        // The start-up failure screen while the helper is missing or its seal is broken and the
        // engine was never ready; the root view otherwise.
        Item {
            width: parent.width
            height: parent.height - (banner.visible ? banner.height : 0)

            Loader {
                id: mainContent

                objectName: "mainContent"
                anchors.fill: parent
                sourceComponent: startupFailure.shouldShowStartupFailure ? startupFailureScreen : contentView
            }
        }
    }

    StartupFailureModel {
        id: startupFailure

        appState: root.app ? root.app.appState : null
    }

    Component {
        id: contentView

        ContentView {
            objectName: "contentView"
            app: root.app
        }
    }

    Component {
        id: startupFailureScreen

        // A document of its own (StartupFailurePage.qml), compiled only when start-up fails.
        Loader {
            Component.onCompleted: setSource(Qt.resolvedUrl("StartupFailurePage.qml"),
                                             { "failure": startupFailure, "shell": _private, "app": root.app })
        }
    }

    QtObject {
        id: _private

        property bool hasTakenKeys: false

        function takeKeysOnFirstShow() {
            if (root.visible && !_private.hasTakenKeys) {
                _private.hasTakenKeys = true;
                WindowFocus.request(root);
            }
        }

        readonly property bool hasServices: root.app !== null
        // Made once the first screen is on screen: nothing can ask for an update before that.
        readonly property UpdateChecker updateChecker: _private.hasServices && firstContentFrame.reached
                                                       ? root.app.updateChecker : null
    }

    // Alerts and open panels that the services await.
    DialogPresenter {}
}
