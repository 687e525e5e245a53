import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// A song's Song Source block (support mode): where its audio and Live set come from, the chosen
// option and its readiness, the three source actions and, folded away, the details of the last
// scan, the access check and the media references.
Rectangle {
    id: root

    required property SetBuilderWorkspace workspace
    required property int index
    required property var source

    property bool detailsExpanded: false

    implicitHeight: content.implicitHeight + 20
    radius: 8
    color: Theme.black(0.14)
    border.width: 1
    border.color: Theme.white(0.07)

    ColumnLayout {
        id: content
        x: 10
        y: 10
        width: root.width - 20
        spacing: 8

        CaptionText {
            text: L10n.string("set_builder.source.caption", L10n.revision)
            size: 9
            level: 0.35
        }

        // ---- Controls line -----------------------------------------------------------------
        Flow {
            Layout.fillWidth: true
            spacing: 10

            SourceTypePill {
                text: root.source.pillText ?? ""
            }

            MenuButton {
                id: menuButton
                objectName: "selectedSourceMenu"
                symbol: "slider.horizontal.3"
                text: L10n.string("set_builder.source_menu.title", L10n.revision)
                enabled: root.source.menuEnabled === true
                items: (root.source.menuItems ?? []).map(item => ({
                    text: item.text,
                    value: item.type,
                    checked: item.checked === true,
                    section: item.advanced === true
                             ? L10n.string("set_builder.source_menu.advanced_section", L10n.revision) : ""
                }))
                onChosen: (value) => root.workspace.chooseSourceType(root.index, value)

                WorkspaceToolTip {
                    text: L10n.string("set_builder.source_menu.tooltip", L10n.revision)
                }
            }

            Row {
                objectName: "scanningIndicator"
                visible: root.source.scanning === true
                height: menuButton.height
                spacing: 6

                Spinner {
                    anchors.verticalCenter: parent.verticalCenter
                    controlSize: "mini"
                }

                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.string("set_builder.source.scanning_source", L10n.revision)
                    size: 11
                    weight: Font.DemiBold
                    color: Theme.grey(0.62)
                }
            }

            AppText {
                objectName: "sourceDescription"
                visible: root.source.scanning !== true
                height: menuButton.height
                verticalAlignment: Text.AlignVCenter
                width: Math.min(implicitWidth, content.width)
                text: root.source.description ?? ""
                size: 11
                weight: Font.Medium
                color: Theme.grey(0.55)
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            // A folder or a Live set, each with its own picker: the desktop has none that takes both.
            PullDownMenu {
                objectName: "chooseSongSourceButton"
                symbol: "folder"
                text: L10n.string("set_builder.source.choose_song_source", L10n.revision)
                font.pixelSize: 11
                enabled: root.source.chooseEnabled === true
                tooltip: L10n.string("set_builder.source.choose_song_source.tooltip", L10n.revision)
                items: [
                    { text: L10n.string("set_builder.source.choose_folder", L10n.revision), value: "folder" },
                    { text: L10n.string("set_builder.source.choose_live_set", L10n.revision), value: "liveSet" }
                ]
                onChosen: (value) => root.workspace.chooseSongSource(root.index, value)
            }

            AppButton {
                objectName: "songSessionButton"
                controlSize: "small"
                symbol: "paperclip"
                text: root.source.sessionButtonText ?? ""
                enabled: root.source.sessionButtonEnabled === true
                onClicked: root.workspace.chooseSongSession(root.index)

                WorkspaceToolTip {
                    text: L10n.string("set_builder.source.song_session.tooltip", L10n.revision)
                }
            }

            AppButton {
                objectName: "grantProjectFolderButton"
                visible: root.source.showGrant === true
                controlSize: "small"
                symbol: "folder.badge.plus"
                text: L10n.string("set_builder.source.grant_project_folder", L10n.revision)
                enabled: root.source.grantEnabled === true
                onClicked: root.workspace.grantProjectFolderAccess(root.index)

                WorkspaceToolTip {
                    text: L10n.string("set_builder.source.grant_project_folder.tooltip", L10n.revision)
                }
            }
        }

        AppText {
            objectName: "stemsLine"
            Layout.fillWidth: true
            visible: (root.source.stemsLine ?? "") !== ""
            text: root.source.stemsLine ?? ""
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.5)
        }

        // ---- Scanning or recommendation line -------------------------------------------------
        RowLayout {
            objectName: "scanningRow"
            Layout.fillWidth: true
            visible: root.source.scanning === true
            spacing: 7

            Spinner {
                controlSize: "mini"
            }

            AppText {
                Layout.fillWidth: true
                text: L10n.string("set_builder.source.scanning_selected", L10n.revision)
                size: 11
                weight: Font.Medium
                color: Theme.grey(0.62)
            }

            ReadinessBadge {
                text: L10n.string("set_builder.source.scanning_badge", L10n.revision)
                status: "ready"
            }
        }

        RowLayout {
            objectName: "recommendationRow"
            Layout.fillWidth: true
            visible: root.source.showRecommendation === true
            spacing: 7

            Symbol {
                name: root.source.recommendationSymbol ?? "waveform"
                size: 10
                color: WorkspaceStyle.accent
            }

            AppText {
                Layout.fillWidth: true
                text: root.source.recommendationMessage ?? ""
                size: 11
                weight: Font.Medium
                color: Theme.grey(0.62)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            ReadinessBadge {
                text: root.source.recommendationBadgeText ?? ""
                status: root.source.recommendationBadgeStatus ?? "ready"
            }
        }

        // ---- Selected option line -----------------------------------------------------------
        Flow {
            objectName: "selectedOptionRow"
            Layout.fillWidth: true
            spacing: 6

            AppText {
                text: L10n.string("set_builder.source.selected_option", L10n.revision)
                size: 11
                weight: Font.DemiBold
                color: Theme.grey(0.5)
            }

            AppText {
                text: root.source.selectedTypeText ?? ""
                size: 11
                weight: Font.Bold
            }

            ReadinessBadge {
                compact: true
                text: root.source.selectedBadgeText ?? ""
                status: root.source.selectedBadgeStatus ?? "ready"
            }

            AppText {
                visible: root.source.showAdvancedNote === true
                text: L10n.string("set_builder.source.advanced_support_preview", L10n.revision)
                size: 10
                weight: Font.DemiBold
                color: Theme.grey(0.42)
            }
        }

        // ---- Advanced details -----------------------------------------------------------------
        AppButton {
            objectName: "advancedDetailsToggle"
            visible: root.source.hasDetails === true
            look: "plain"
            labelColor: Theme.grey(0.56)
            font.pixelSize: 11
            font.weight: Font.DemiBold
            symbol: "info.circle"
            text: L10n.string("set_builder.advanced_details", L10n.revision)
            onClicked: root.detailsExpanded = !root.detailsExpanded
        }

        SongSourceDetails {
            Layout.fillWidth: true
            visible: root.source.hasDetails === true && root.detailsExpanded
            workspace: root.workspace
            index: root.index
            source: root.source
        }
    }
}
