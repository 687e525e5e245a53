import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The plan's songs: the plan's title and dates with the song count, then a spinner while the songs
// are fetched, the failure with a way out, or the list of song rows.
Card {
    id: root

    /// The plan's songs (the screen's GeneratePlanSongs).
    required property QtObject controller
    required property string planTitle
    required property string planDates
    /// The songs' rows (a GenerateSongRowModel).
    required property QtObject songs
    required property bool isLoadingReviewSongs
    /// The last fetch's failure; empty when none.
    required property string reviewSongsError
    property bool includeStems: true

    signal chooseDifferentService()
    signal retry()

    readonly property string body: root.isLoadingReviewSongs ? "loading"
                                 : root.reviewSongsError !== "" ? "failed" : "list"

    radius: Theme.radiusL

    ColumnLayout {
        width: parent.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 16
            Layout.bottomMargin: 14
            spacing: 16

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 6

                CaptionLabel {
                    text: L10n.string("generate.song_review.title", L10n.revision)
                }

                AppText {
                    Layout.fillWidth: true
                    text: L10n.string("generate.song_review.subtitle", L10n.revision)
                    size: 14
                    weight: Theme.medium
                    wrapMode: Text.Wrap
                }

                // Title and dates each shown whole: side by side while they fit, the dates under the
                // title when they do not, and either one wrapped when it is wider than the row.
                Flow {
                    id: titleRow

                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    Layout.minimumWidth: 0
                    spacing: 8

                    AppText {
                        id: planTitleText

                        objectName: "planSongs.planTitle"
                        width: Math.min(implicitWidth, titleRow.width)
                        text: root.planTitle
                        size: 12
                        weight: Theme.semibold
                        color: Theme.green
                        wrapMode: Text.Wrap
                    }

                    // The dot between them while they share a line, centred on it.
                    Item {
                        visible: root.planDates !== "" && planTitleText.lineCount === 1
                            && planTitleText.width + planDatesText.width + 3 + 2 * titleRow.spacing <= titleRow.width
                        width: 3
                        height: planDatesText.implicitHeight / Math.max(1, planDatesText.lineCount)

                        Rectangle {
                            anchors.centerIn: parent
                            width: 3
                            height: 3
                            radius: 1.5
                            color: Theme.grey(0.25)
                        }
                    }

                    AppText {
                        id: planDatesText

                        objectName: "planSongs.planDates"
                        visible: root.planDates !== ""
                        width: Math.min(implicitWidth, titleRow.width)
                        text: root.planDates
                        size: 12
                        color: Theme.grey(0.48)
                        wrapMode: Text.Wrap
                    }
                }
            }

            Rectangle {
                objectName: "planSongs.count"
                Layout.alignment: Qt.AlignTop
                visible: root.songs.count > 0 && root.reviewSongsError === ""
                implicitWidth: countText.implicitWidth + 20
                implicitHeight: countText.implicitHeight + 12
                radius: height / 2
                color: Theme.white(0.08)

                AppText {
                    id: countText

                    anchors.centerIn: parent
                    text: L10n.plural("generate.song_review.count", root.songs.count, L10n.revision)
                    size: 10
                    weight: Theme.bold
                    tracking: 0.6
                    color: Theme.grey(0.75)
                }
            }
        }

        Divider {}

        // The body slot keeps at least 96 points.
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(96, spinnerBody.visible ? spinnerBody.implicitHeight + 36
                                       : failureBody.visible ? failureBody.implicitHeight + 36
                                       : listBody.implicitHeight)

            RowLayout {
                id: spinnerBody

                objectName: "planSongs.loading"
                x: 18
                y: 18
                visible: root.body === "loading"
                spacing: 12

                Spinner {
                    controlSize: "small"
                    running: spinnerBody.visible
                }

                AppText {
                    text: L10n.string("generate.song_review.fetching", L10n.revision)
                    size: 13
                    weight: Theme.medium
                    color: Theme.grey(0.75)
                }
            }

            ColumnLayout {
                id: failureBody

                objectName: "planSongs.failure"
                x: 18
                y: 18
                width: parent.width - 36
                visible: root.body === "failed"
                spacing: 14

                AppText {
                    objectName: "planSongs.error"
                    Layout.fillWidth: true
                    text: root.reviewSongsError
                    size: 13
                    color: Theme.amber
                    wrapMode: Text.Wrap
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    AppButton {
                        look: "plain"
                        labelColor: Theme.grey(0.45)
                        text: L10n.string("generate.song_review.choose_different_service", L10n.revision)
                        onClicked: root.chooseDifferentService()
                    }

                    Spacer {}

                    AppButton {
                        objectName: "planSongs.retry"
                        look: "plain"
                        labelColor: Theme.green
                        text: L10n.string("common.retry", L10n.revision)
                        onClicked: root.retry()
                    }
                }
            }

            ColumnLayout {
                id: listBody

                objectName: "planSongs.list"
                width: parent.width
                visible: root.body === "list"
                spacing: 0

                Repeater {
                    model: root.songs

                    ColumnLayout {
                        id: entry

                        required property int index
                        required property int position
                        required property string title
                        required property string songKey
                        required property real bpm
                        required property string timeSignature
                        required property bool isKeyOverridden
                        required property bool isBpmOverridden
                        required property bool isTimeSigOverridden
                        required property int sectionCount
                        required property string stemState
                        required property string stemPath
                        required property bool stemIsAuto
                        required property string stemReason
                        required property string stemLibrary
                        required property var candidates
                        required property bool isShowingCandidates
                        required property string keyShift

                        objectName: "planSongs.row." + entry.index
                        Layout.fillWidth: true
                        spacing: 0

                        SongReviewRow {
                            Layout.fillWidth: true
                            position: entry.position
                            title: entry.title
                            songKey: entry.songKey
                            bpm: entry.bpm
                            timeSignature: entry.timeSignature
                            isKeyOverridden: entry.isKeyOverridden
                            isBpmOverridden: entry.isBpmOverridden
                            isTimeSigOverridden: entry.isTimeSigOverridden
                            sectionCount: entry.sectionCount
                            includeStems: root.includeStems
                            stemState: entry.stemState
                            stemPath: entry.stemPath
                            stemIsAuto: entry.stemIsAuto
                            stemReason: entry.stemReason
                            stemLibrary: entry.stemLibrary
                            candidates: entry.candidates
                            isShowingCandidates: entry.isShowingCandidates
                            keyShift: entry.keyShift
                            onKeyPicked: (value) => root.controller.setPlanSongValue(entry.index, "key", value)
                            onBpmEdited: (value) => root.controller.setPlanSongValue(entry.index, "bpm", value)
                            onTimeSignaturePicked: (value) => root.controller.setPlanSongValue(entry.index, "timeSignature", value)
                            onStemSelected: (candidateID) => root.controller.planStemAction(entry.index, "select", candidateID)
                            onStemBrowse: root.controller.planStemAction(entry.index, "browse")
                            onStemClear: root.controller.planStemAction(entry.index, "clear")
                            onStemSkip: root.controller.planStemAction(entry.index, "skip")
                            onStemSearchAgain: root.controller.planStemAction(entry.index, "searchAgain")
                            onStemReview: root.controller.planStemAction(entry.index, "review")
                            onCandidatesShownRequested: (shown) => root.controller.setPlanCandidatesShown(entry.index, shown)
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            Layout.leftMargin: 18
                            visible: entry.position < root.songs.count
                            implicitHeight: 1
                            color: Theme.grey(0.13)
                        }
                    }
                }

                Divider {}

                AppButton {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 14
                    Layout.bottomMargin: 14
                    look: "plain"
                    labelColor: Theme.grey(0.45)
                    text: L10n.string("generate.song_review.choose_different_service", L10n.revision)
                    onClicked: root.chooseDifferentService()
                }
            }
        }
    }
}
