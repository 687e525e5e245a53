#pragma once

// The song inputs both playback view models take from the screen: the stems folder, the title and
// key (filled from the folder's name while blank), the typed BPM and route probe gain, the routing
// mode, and the one user-facing error text. The readiness check and the transport preview each
// build their own request from them; what they share is kept here once.

#include "ui/playback/PlaybackInputError.h"

#include "protocol/playback/PlaybackReadinessResult.h"
#include "protocol/playback/PlaybackRoutingMode.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>
#include <utility>

class PlaybackSongInputs : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

    /// Written through setStemsPath so that a blank title and key are filled from the folder name.
    Q_PROPERTY(QString stemsPath READ stemsPath NOTIFY stemsPathChanged)
    Q_PROPERTY(QString songTitle READ songTitle WRITE setSongTitle NOTIFY songTitleChanged)
    Q_PROPERTY(QString songKey READ songKey WRITE setSongKey NOTIFY songKeyChanged)
    Q_PROPERTY(QString bpmText READ bpmText WRITE setBpmText NOTIFY bpmTextChanged)
    /// "stereo", "autopan" or "multiout".
    Q_PROPERTY(QString routingMode READ routingModeText WRITE setRoutingModeText NOTIFY routingModeChanged)
    Q_PROPERTY(
        QString routeProbeGainText READ routeProbeGainText WRITE setRouteProbeGainText NOTIFY routeProbeGainTextChanged)
    /// The one error text the screen shows; empty when there is none.
    Q_PROPERTY(QString friendlyError READ friendlyErrorText NOTIFY friendlyErrorChanged)
    Q_PROPERTY(bool hasFriendlyError READ hasFriendlyError NOTIFY friendlyErrorChanged)
    /// The stems folder row's text: the folder's name or "No stems folder selected".
    Q_PROPERTY(QString stemsDisplayText READ stemsDisplayText NOTIFY stemsPathChanged)

public:
    // "BPM must be a number. Current value: abc" and "Route probe gain must be a number in dB. ...".
    static PlaybackInputError invalidBPM(const QString& typed);
    static PlaybackInputError invalidGain(const QString& typed);

    [[nodiscard]] const QString& stemsPath() const { return m_stemsPath; }
    [[nodiscard]] const QString& songTitle() const { return m_songTitle; }
    void setSongTitle(const QString& title);
    [[nodiscard]] const QString& songKey() const { return m_songKey; }
    void setSongKey(const QString& key);
    [[nodiscard]] const QString& bpmText() const { return m_bpmText; }
    void setBpmText(const QString& text);
    [[nodiscard]] PlaybackRoutingMode routingMode() const { return m_routingMode; }
    void setRoutingMode(PlaybackRoutingMode mode);
    [[nodiscard]] QString routingModeText() const;
    // An unknown text is ignored.
    void setRoutingModeText(const QString& text);
    [[nodiscard]] const QString& routeProbeGainText() const { return m_routeProbeGainText; }
    void setRouteProbeGainText(const QString& text);

    [[nodiscard]] const std::optional<QString>& friendlyError() const { return m_friendlyError; }
    [[nodiscard]] QString friendlyErrorText() const { return m_friendlyError.value_or(QString()); }
    [[nodiscard]] bool hasFriendlyError() const { return m_friendlyError.has_value(); }
    [[nodiscard]] QString stemsDisplayText() const;

    // The folder chooser's answer: stores the path and fills a blank title and key from its name.
    Q_INVOKABLE void setStemsPath(const QString& path);

Q_SIGNALS:
    void stemsPathChanged();
    void songTitleChanged();
    void songKeyChanged();
    void bpmTextChanged();
    void routingModeChanged();
    void routeProbeGainTextChanged();
    void friendlyErrorChanged();

protected:
    explicit PlaybackSongInputs(QObject* parent = nullptr);

    // The typed BPM and route probe gain as numbers; none when blank. Throw invalidBPM/invalidGain
    // with the text as typed; each view model checks them in its own order.
    [[nodiscard]] std::optional<double> typedBpm() const;
    [[nodiscard]] std::optional<double> typedRouteProbeGain() const;

    void setFriendlyError(std::optional<QString> text);
    // A readiness result's safe play gain as the route probe gain; false (and an error text) without one.
    bool applySafeGainOf(const PlaybackReadinessResult* result);

    // Stores a value and tells `changed` only when it differs: the setters of both view models.
    template <typename Owner, typename Field, typename Value>
    static void assign(Owner* owner, Field& field, Value&& value, void (Owner::*changed)())
    {
        if (field == value) {
            return;
        }
        field = std::forward<Value>(value);
        Q_EMIT(owner->*changed)();
    }

private:
    QString m_stemsPath;
    QString m_songTitle;
    QString m_songKey;
    QString m_bpmText;
    PlaybackRoutingMode m_routingMode = PlaybackRoutingMode::stereo;
    QString m_routeProbeGainText;
    std::optional<QString> m_friendlyError;
};
