import QtQuick
import Corvalune.Theme
import Corvalune.Playback
import Corvalune.Common

// The nine result cards of a readiness check, from MANIFEST SOURCE to DIAGNOSTICS / PRIVACY. Shown
// only while a result is present; every value comes from the readiness view model.
Column {
    id: root

    /// The readiness view model.
    required property PlaybackReadinessViewModel model

    spacing: 18

    SectionCard {
        width: root.width
        title: L10n.string("playback.card.manifest_source", L10n.revision)

        DetailRows {
            width: parent.width
            rows: root.model ? root.model.manifestSourceRows : []
        }
    }

    SectionCard {
        width: root.width
        title: L10n.string("playback.card.manifest", L10n.revision)

        DetailRows {
            width: parent.width
            rows: root.model ? root.model.manifestRows : []
        }
    }

    SectionCard {
        width: root.width
        title: L10n.string("playback.card.sections", L10n.revision)

        Column {
            width: parent.width
            spacing: 10

            DetailRows {
                width: parent.width
                rows: root.model ? root.model.sectionRows : []
            }

            Column {
                width: parent.width
                visible: previewRepeater.count > 0
                spacing: 6

                Text {
                    text: L10n.string("playback.sections.preview", L10n.revision)
                    textFormat: Text.PlainText
                    color: Theme.grey(0.45)
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }

                Repeater {
                    id: previewRepeater

                    model: root.model ? root.model.sectionPreview : []

                    Rectangle {
                        required property var modelData

                        width: parent.width
                        height: 28
                        radius: 8
                        color: Theme.black(0.14)

                        Text {
                            x: 10
                            width: 150
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: "white"
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                        }

                        Text {
                            x: 170
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.timing
                            textFormat: Text.PlainText
                            color: Theme.grey(0.62)
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                }
            }

            Text {
                visible: text.length > 0
                text: root.model ? root.model.sectionsEmptyText : ""
                textFormat: Text.PlainText
                color: Theme.grey(0.45)
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }
    }

    SectionCard {
        width: root.width
        title: L10n.string("playback.card.stems", L10n.revision)

        Column {
            width: parent.width
            spacing: 10

            DetailRows {
                width: parent.width
                rows: root.model ? root.model.stemsRows : []
            }

            CountGrid {
                width: parent.width
                visible: tiles.length > 0
                tiles: root.model ? root.model.summaryTiles : []
            }
        }
    }

    SectionCard {
        width: root.width
        title: L10n.string("playback.card.routing", L10n.revision)

        DetailRows {
            width: parent.width
            rows: root.model ? root.model.routingRows : []
        }
    }

    SectionCard {
        width: root.width
        title: L10n.string("playback.card.gain", L10n.revision)

        Column {
            width: parent.width
            spacing: 10

            DetailRows {
                width: parent.width
                rows: root.model ? root.model.gainRows : []
            }

            Text {
                width: parent.width
                text: L10n.string("playback.gain.footnote", L10n.revision)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.grey(0.48)
                font.family: Theme.fontFamily
                font.pixelSize: 11
            }
        }
    }

    SectionCard {
        objectName: "issuesCard"
        width: root.width
        title: L10n.string("playback.card.issues", L10n.revision)

        Column {
            width: parent.width
            spacing: 8

            Text {
                visible: issueRepeater.count === 0
                text: L10n.string("playback.issues.none", L10n.revision)
                textFormat: Text.PlainText
                color: Theme.grey(0.45)
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }

            Repeater {
                id: issueRepeater

                model: root.model ? root.model.issues : []

                Rectangle {
                    required property var modelData

                    width: parent.width
                    height: issueColumn.implicitHeight + 20
                    radius: 8
                    color: Theme.black(0.16)

                    Column {
                        id: issueColumn

                        x: 10
                        y: 10
                        width: parent.width - 20
                        spacing: 4

                        Row {
                            spacing: 8

                            Text {
                                text: modelData.severity
                                textFormat: Text.PlainText
                                color: modelData.color
                                font.family: Theme.fontFamily
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                            }

                            Text {
                                text: modelData.code
                                textFormat: Text.PlainText
                                color: "white"
                                font.family: Theme.fontFamily
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                            }
                        }

                        Text {
                            width: parent.width
                            text: modelData.message
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.grey(0.68)
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                        }

                        Text {
                            width: parent.width
                            visible: modelData.hasRecommendation
                            text: modelData.recommendation
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.grey(0.5)
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                }
            }
        }
    }

    SectionCard {
        width: root.width
        title: L10n.string("playback.card.recommendations", L10n.revision)

        Column {
            width: parent.width
            spacing: 8

            Text {
                visible: recommendationRows.rows.length === 0
                text: L10n.string("playback.recommendations.none", L10n.revision)
                textFormat: Text.PlainText
                color: Theme.grey(0.45)
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }

            DetailRows {
                id: recommendationRows

                width: parent.width
                rows: root.model ? root.model.recommendationRows : []
            }
        }
    }

    SectionCard {
        width: root.width
        title: L10n.string("playback.card.diagnostics", L10n.revision)

        DetailRows {
            width: parent.width
            rows: root.model ? root.model.diagnosticsRows : []
        }
    }
}
