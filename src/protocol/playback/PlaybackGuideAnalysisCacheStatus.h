#pragma once

#include "support/json/JsonDecoder.h"

#include <QJsonValue>
#include <QString>

#include <optional>

// The outcome of the engine's guide-analysis cache lookup. Reading is lenient like the session
// status: trimmed and lower-cased, an outcome this application does not know kept as `unknown`
// with its text, a value that is not a text `unknown` without one; reading never fails.
class PlaybackGuideAnalysisCacheStatus {
public:
    enum class Kind {
        unknown,
        hit,
        miss,
        refreshed,
        bypassed,
        unavailable,
        readError,
        writeError,
        hitRuntimeUnavailable
    };

    // `Kind::unknown` gives `unknown` without a text.
    PlaybackGuideAnalysisCacheStatus(Kind kind = Kind::unknown); // NOLINT(google-explicit-constructor)
    static PlaybackGuideAnalysisCacheStatus unknown(std::optional<QString> text);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::optional<QString>& unknownText() const { return m_unknownText; }

    // "hit", "read_error", ...; for `unknown` the carried text or "unknown".
    [[nodiscard]] QString rawValue() const;

    static PlaybackGuideAnalysisCacheStatus fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonValue toJson() const { return rawValue(); }

    // `unknown` without a text differs from `unknown` carrying "unknown", though both write
    // "unknown".
    friend bool operator==(const PlaybackGuideAnalysisCacheStatus& a, const PlaybackGuideAnalysisCacheStatus& b);

private:
    Kind m_kind = Kind::unknown;
    std::optional<QString> m_unknownText;
};
