import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The lower part of a song row: one line on what has been decided about the song's stems folder,
// the actions that fit, and the list of candidate folders the search found.
Rectangle {
    id: root

    property string stemState: "needsReview"
    property string stemPath: ""
    property bool stemIsAuto: false
    property string stemReason: "automaticMiss"
    property string stemLibrary: ""
    property var candidates: []
    property bool isShowingCandidates: false

    signal stemSelected(string candidateID)
    signal stemBrowse()
    signal stemClear()
    signal stemSkip()
    signal stemReview()
    signal stemSearchAgain()
    signal candidatesShownRequested(bool shown)

    readonly property bool hasCandidates: root.candidates.length > 0
    readonly property string candidatesText: L10n.plural("generate.stems.candidates_found",
                                                         root.candidates.length, L10n.revision)

    readonly property bool stacksActions: root.stemState !== "matched"
        && statusText.implicitWidth + 14 + 2 * head.columnSpacing + actions.implicitWidth > column.width

    implicitHeight: column.implicitHeight + 14
    radius: 7
    color: Theme.grey(0.06)
    border.width: 1
    border.color: Theme.grey(0.1)

    ColumnLayout {
        id: column

        x: 10
        y: 7
        width: parent.width - 20
        spacing: 0

        // The status and the actions share a line while both fit; otherwise the actions go on a
        // line of their own, so that a count or a hint is never cut for them. A folder name stays
        // on the line and is cut in its middle.
        GridLayout {
            id: head

            Layout.fillWidth: true
            columns: root.stacksActions ? 2 : 3
            columnSpacing: 8
            rowSpacing: 4

            Item {
                implicitWidth: 14
                implicitHeight: 14

                Spinner {
                    anchors.centerIn: parent
                    controlSize: "mini"
                    visible: root.stemState === "searching"
                    running: visible
                }

                Symbol {
                    anchors.centerIn: parent
                    visible: root.stemState !== "searching"
                    size: 11
                    name: root.stemState === "matched" ? "waveform"
                        : root.stemState === "skipped" ? "minus.circle" : "exclamationmark.circle"
                    color: root.stemState === "matched" ? GenerateStyle.stemGreen
                         : root.stemState === "skipped" ? Theme.grey(0.4) : Theme.amber
                }
            }

            // The status takes the free width: a folder name is cut in its middle (its end tells
            // songs apart), other texts at their end, and the whole shows on hover. The actions
            // after it keep their size, so a long name never pushes them out of reach.
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 20
                implicitHeight: statusText.implicitHeight

                AppText {
                    id: statusText

                    objectName: "stemPanel.status"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - (autoBadge.visible ? autoBadge.width + 8 : 0))
                    size: 11
                    maximumLineCount: 1
                    elide: root.stemState === "matched" ? Text.ElideMiddle : Text.ElideRight
                    text: {
                        switch (root.stemState) {
                        case "searching":
                            return L10n.string("common.searching", L10n.revision);
                        case "matched":
                            return root.stemPath.replace(/\/+$/, "").split("/").pop() || root.stemPath;
                        case "skipped":
                            return L10n.string("generate.stems.skipped", L10n.revision);
                        }
                        if (root.stemReason === "folderGone") {
                            return L10n.format("build.failure.song_folder_missing.row",
                                               [root.stemPath.replace(/\/+$/, "").split("/").pop() || root.stemPath],
                                               L10n.revision);
                        }
                        if (root.hasCandidates) {
                            return root.candidatesText;
                        }
                        switch (root.stemReason) {
                        case "selectedFolderMiss":
                            return L10n.string("generate.stems.folder_no_match", L10n.revision);
                        case "libraryMiss":
                            return L10n.format("generate.stems.none_in_library", [root.stemLibrary], L10n.revision);
                        }
                        return L10n.string("generate.stems.choose_folder_to_search", L10n.revision);
                    }
                    color: root.stemState === "searching" || root.stemState === "skipped" ? Theme.grey(0.4)
                         : root.stemState === "matched" ? Theme.grey(0.55) : Theme.amber

                    PathToolTip {
                        text: root.stemState === "matched" ? root.stemPath
                            : statusText.truncated ? statusText.text : ""
                    }
                }

                Rectangle {
                    id: autoBadge

                    objectName: "stemPanel.autoBadge"
                    x: statusText.width + 8
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.stemState === "matched" && root.stemIsAuto && root.hasCandidates
                             && root.candidates[0].path === root.stemPath
                    implicitWidth: autoText.implicitWidth + 10
                    implicitHeight: autoText.implicitHeight + 4
                    radius: height / 2
                    color: Theme.withOpacity(GenerateStyle.stemGreen, 0.14)

                    AppText {
                        id: autoText

                        anchors.centerIn: parent
                        text: L10n.string("generate.stems.auto_badge", L10n.revision)
                        size: 8
                        weight: Theme.bold
                        tracking: 0.4
                        color: GenerateStyle.stemGreen
                    }
                }
            }

            RowLayout {
                id: actions

                Layout.columnSpan: root.stacksActions ? 2 : 1
                Layout.leftMargin: root.stacksActions ? 22 : 0
                spacing: 8

                // Matched: clear, the candidates toggle, change, skip.
                AppButton {
                    objectName: "stemPanel.clear"
                    Layout.minimumWidth: implicitWidth
                    visible: root.stemState === "matched"
                    look: "plain"
                    onClicked: root.stemClear()

                    contentItem: Symbol {
                        name: "xmark"
                        size: 9
                        color: Theme.grey(0.35)
                    }
                }

                AppButton {
                    objectName: "stemPanel.candidatesToggle"
                    Layout.minimumWidth: implicitWidth
                    visible: root.stemState === "matched" && root.hasCandidates
                    look: "plain"
                    onClicked: root.candidatesShownRequested(!root.isShowingCandidates)

                    contentItem: Row {
                        spacing: 3

                        AppText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.candidatesText
                            size: 11
                            weight: Theme.medium
                            color: Theme.amber
                        }

                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: root.isShowingCandidates ? "chevron.up" : "chevron.down"
                            size: 8
                            color: Theme.amber
                        }
                    }
                }

                StemPanelTextButton {
                    objectName: "stemPanel.change"
                    visible: root.stemState === "matched"
                    text: L10n.string("common.change", L10n.revision)
                    ink: GenerateStyle.stemBlue
                    onClicked: root.stemBrowse()
                }

                StemPanelTextButton {
                    objectName: "stemPanel.skip"
                    visible: root.stemState === "matched"
                    text: L10n.string("common.skip", L10n.revision)
                    ink: Theme.grey(0.45)
                    onClicked: root.stemSkip()
                }

                // A folder gone since the song matched: search the stems folders again first.
                StemPanelTextButton {
                    objectName: "stemPanel.searchAgain"
                    visible: root.stemState === "needsReview" && root.stemReason === "folderGone"
                    text: L10n.string("build.failure.button.search_again", L10n.revision)
                    ink: GenerateStyle.stemBlue
                    onClicked: root.stemSearchAgain()
                }

                // Needs review: review the matches, add stems, skip stems.
                StemPanelTextButton {
                    objectName: "stemPanel.reviewMatches"
                    visible: root.stemState === "needsReview" && root.hasCandidates
                    text: L10n.string("generate.stems.review_matches", L10n.revision)
                    ink: GenerateStyle.stemBlue
                    onClicked: root.candidatesShownRequested(!root.isShowingCandidates)
                }

                StemPanelTextButton {
                    objectName: "stemPanel.addStems"
                    visible: root.stemState === "needsReview" || root.stemState === "skipped"
                    text: L10n.string("generate.stems.add_stems", L10n.revision)
                    ink: GenerateStyle.stemBlue
                    onClicked: root.stemState === "skipped" ? root.stemReview() : root.stemBrowse()
                }

                StemPanelTextButton {
                    objectName: "stemPanel.skipStems"
                    visible: root.stemState === "needsReview"
                    text: L10n.string("generate.stems.skip_stems", L10n.revision)
                    ink: Theme.grey(0.45)
                    onClicked: root.stemSkip()
                }
            }
        }

        // The candidate folders, whenever the list is open.
        Rectangle {
            objectName: "stemPanel.candidates"
            Layout.fillWidth: true
            Layout.topMargin: 6
            visible: root.isShowingCandidates
            implicitHeight: candidateColumn.implicitHeight
            radius: 6
            color: Theme.grey(0.05)
            clip: true

            Column {
                id: candidateColumn

                width: parent.width

                Repeater {
                    model: root.candidates

                    Column {
                        id: candidateEntry

                        required property var modelData
                        required property int index

                        width: candidateColumn.width

                        AppButton {
                            objectName: "stemPanel.candidate." + candidateEntry.index
                            width: parent.width
                            look: "plain"
                            onClicked: {
                                root.stemSelected(candidateEntry.modelData.id);
                                root.candidatesShownRequested(false);
                            }

                            contentItem: RowLayout {
                                spacing: 8

                                Symbol {
                                    Layout.leftMargin: 10
                                    Layout.topMargin: 8
                                    Layout.bottomMargin: 8
                                    name: candidateEntry.modelData.isSelected ? "checkmark.circle.fill" : "circle"
                                    size: 11
                                    color: candidateEntry.modelData.isSelected ? GenerateStyle.stemGreen : Theme.grey(0.25)
                                }

                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2

                                    AppText {
                                        Layout.fillWidth: true
                                        text: candidateEntry.modelData.folderName
                                        size: 11
                                        weight: Theme.medium
                                        maximumLineCount: 1
                                        elide: Text.ElideRight
                                    }

                                    AppText {
                                        Layout.fillWidth: true
                                        text: candidateEntry.modelData.path
                                        size: 9
                                        color: Theme.grey(0.3)
                                        maximumLineCount: 1
                                        elide: Text.ElideMiddle
                                    }
                                }

                                Rectangle {
                                    Layout.leftMargin: 4
                                    Layout.rightMargin: 10
                                    visible: candidateEntry.modelData.percent !== ""
                                    readonly property color scoreColor: candidateEntry.modelData.isStrong
                                                                        ? GenerateStyle.stemGreen : Theme.grey(0.45)
                                    implicitWidth: scoreText.implicitWidth + 10
                                    implicitHeight: scoreText.implicitHeight + 4
                                    radius: height / 2
                                    color: Theme.withOpacity(scoreColor, 0.12)

                                    AppText {
                                        id: scoreText

                                        anchors.centerIn: parent
                                        text: candidateEntry.modelData.percent
                                        size: 9
                                        weight: Theme.bold
                                        color: parent.scoreColor
                                    }
                                }
                            }
                        }

                        Rectangle {
                            visible: candidateEntry.index < root.candidates.length - 1
                            width: parent.width
                            height: 1
                            color: Theme.grey(0.1)
                        }
                    }
                }
            }
        }
    }
}
