#pragma once

#include "support/json/JsonDecoder.h"

#include <QJsonValue>
#include <QString>

#include <optional>

// The lifecycle state of a playback session as the engine reports it. Reading is lenient: the
// text is trimmed and lower-cased, a state this application does not know is kept as `unknown`
// with its text (so it goes back out as received), and a value that is not a text is `unknown`
// without one. Reading a status never fails.
class PlaybackSessionStatus {
public:
    enum class Kind { created, preparing, ready, playing, paused, stopped, fading, disposed, error, unknown };

    // `Kind::unknown` gives `unknown` without a text.
    PlaybackSessionStatus(Kind kind = Kind::unknown); // NOLINT(google-explicit-constructor)
    static PlaybackSessionStatus unknown(std::optional<QString> text);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The text an `unknown` status carries, if any; always empty for the named states.
    [[nodiscard]] const std::optional<QString>& unknownText() const { return m_unknownText; }

    // The text written: the state's own, the carried text, or "unknown".
    [[nodiscard]] QString rawValue() const;
    // "Created", "Playing", ... and "Unknown" for every unknown status.
    [[nodiscard]] QString displayLabel() const;

    static PlaybackSessionStatus fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonValue toJson() const { return rawValue(); }

    // Unknown statuses are equal when both carry no text or both carry equal texts.
    friend bool operator==(const PlaybackSessionStatus& a, const PlaybackSessionStatus& b);

private:
    Kind m_kind = Kind::unknown;
    std::optional<QString> m_unknownText;
};
