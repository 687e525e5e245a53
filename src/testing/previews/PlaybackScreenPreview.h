#pragma once

// The playback readiness screen with engine clients that answer from JSON files instead of the
// engine, for the fixtures of tests/fixtures/ui/playback and the render tool:
//
//     PlaybackScreenPreview {
//         id: preview
//         stemsFolder: "/home/ana/Stems/Way Maker - D"
//         readinessReply: Qt.resolvedUrl("readiness-pass.json")    // answered at once
//         sessionReply: Qt.resolvedUrl("session-playing.json")     // a session made with it
//     }
//     PlaybackReadinessScreen { view: preview.view }
//
// Without a readiness reply no check runs, so the screen shows its state before the first check.

#include "ui/playback/PlaybackReadinessView.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

class PlaybackScreenPreview : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QUrl readinessReply MEMBER m_readinessReply)
    Q_PROPERTY(QUrl sessionReply MEMBER m_sessionReply)
    Q_PROPERTY(QString stemsFolder MEMBER m_stemsFolder)
    Q_PROPERTY(PlaybackReadinessView* view READ view CONSTANT)
    /// What went wrong reading a reply; empty when all is well.
    Q_PROPERTY(QString error READ error CONSTANT)

public:
    explicit PlaybackScreenPreview(QObject* parent = nullptr);

    [[nodiscard]] PlaybackReadinessView* view() const { return m_view; }
    [[nodiscard]] QString error() const { return m_error; }

    void classBegin() override { }
    void componentComplete() override;

private:
    QByteArray read(const QUrl& url);

    QUrl m_readinessReply;
    QUrl m_sessionReply;
    QString m_stemsFolder;
    QString m_error;
    PlaybackReadinessView* m_view = nullptr;
    struct Clients;
    std::shared_ptr<Clients> m_clients;
};
