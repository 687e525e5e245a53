#pragma once

// What the readiness check and the transport preview share, kept here once: the song inputs both
// take from the screen (the stems folder, the title and key filled from the folder's name while
// blank, the typed BPM and route probe gain, the routing mode), the one user-facing error text, the
// reading of those inputs into the fields a request carries, and the frame of one exchange with the
// engine (one at a time; a failure becomes the view model's error). Each view model keeps its own
// state, request and reply; where the two word or order things differently, their
// `PlaybackWording` row says how (PlaybackTexts.h).

#include "ui/playback/PlaybackTexts.h"

#include "protocol/playback/PlaybackReadinessResult.h"
#include "protocol/playback/PlaybackRoutingMode.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>

// A view model's state: its kind, with the running label or the error text where the kind has one.
template <typename KindType>
struct PlaybackState {
    using Kind = KindType;

    Kind kind = Kind::idle;
    QString text;

    static PlaybackState of(Kind kind) { return { kind, {} }; }
    static PlaybackState running(QString label) { return { Kind::running, std::move(label) }; }
    static PlaybackState error(QString message) { return { Kind::error, std::move(message) }; }
    bool operator==(const PlaybackState&) const = default;
};

class PlaybackViewModelCore : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

    /// Written through setStemsPath so that the title and key follow the folder name until typed.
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
    /// Whether an exchange with the engine is under way.
    Q_PROPERTY(bool running READ isRunning NOTIFY stateChanged)

public:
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
    [[nodiscard]] virtual bool isRunning() const = 0;

    // The folder chooser's answer: stores the path and fills a blank title and key from its name;
    // a title or key the previous folder's name gave is replaced by the new folder's (or cleared).
    Q_INVOKABLE void setStemsPath(const QString& path);

Q_SIGNALS:
    void stemsPathChanged();
    void songTitleChanged();
    void songKeyChanged();
    void bpmTextChanged();
    void routingModeChanged();
    void routeProbeGainTextChanged();
    void friendlyErrorChanged();
    void stateChanged();

protected:
    PlaybackViewModelCore(const PlaybackWording& wording, QObject* parent);

    // The inputs as a request carries them: the stems folder trimmed, the title and key trimmed
    // (none when blank), the BPM and the route probe gain read as numbers (none when blank).
    struct SongFields {
        QString stemsPath;
        std::optional<QString> title;
        std::optional<QString> key;
    };
    struct TypedNumbers {
        std::optional<double> bpm;
        std::optional<double> routeProbeGain;
    };
    // Refuses a blank stems folder in the view model's words.
    [[nodiscard]] SongFields songFields() const;
    // Refuses a number that does not read, with the text as typed, judging the two in the view
    // model's order.
    [[nodiscard]] TypedNumbers typedNumbers() const;

    // The frame of one exchange with the engine: does nothing while one runs; otherwise shows the
    // running state with `runningLabel` and no error text, awaits `work`, and turns its failure into
    // the error text and state. True when the work succeeded; false too when the view model went
    // away meanwhile, so the caller touches nothing then.
    QCoro::Task<bool> runExchange(QString runningLabel, std::function<QCoro::Task<>()> work);
    // The error text and the error state.
    void fail(const QString& message);
    [[nodiscard]] QString errorMessage(const std::exception_ptr& error) const;

    // The view model's own state, which the frame moves.
    virtual void showRunning(QString label) = 0;
    virtual void showError(QString message) = 0;

    void setFriendlyError(std::optional<QString> text);
    // A readiness result's safe play gain as the route probe gain; false (and an error text) without one.
    bool applySafeGainOf(const PlaybackReadinessResult* result);

    // Stores a value and tells `changed` only when it differs: the setters of both view models.
    template <typename Owner, typename Signaller, typename Field, typename Value>
    static void assign(Owner* owner, Field& field, Value&& value, void (Signaller::*changed)())
    {
        if (field == value) {
            return;
        }
        field = std::forward<Value>(value);
        Q_EMIT(owner->*changed)();
    }

    // Tells `target` whenever any of `sources` is told: a derived property's change signal.
    template <typename Owner>
    void relay(std::initializer_list<std::type_identity_t<void (Owner::*)()>> sources, void (Owner::*target)())
    {
        auto* owner = static_cast<Owner*>(this);
        for (auto source : sources) {
            connect(owner, source, owner, target);
        }
    }

private:
    const PlaybackWording& m_wording;
    QString m_stemsPath;
    QString m_songTitle;
    QString m_songKey;
    QString m_bpmText;
    PlaybackRoutingMode m_routingMode = PlaybackRoutingMode::stereo;
    QString m_routeProbeGainText;
    std::optional<QString> m_friendlyError;
};
