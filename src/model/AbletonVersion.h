#pragma once

// The Ableton Live version a project is built for, and the choice of the installed Live
// application that opens a built project.

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <array>
#include <optional>

// Declared lowest first; pickers list the versions in this order.
enum class AbletonVersion { v10, v11, v12 };

// v10, v11, v12.
[[nodiscard]] const std::array<AbletonVersion, 3>& allAbletonVersions();

// "10", "11", "12": the stored and serialised form, and the version's identity in lists.
[[nodiscard]] QString rawValue(AbletonVersion version);
// Exactly "10", "11" or "12" (case-sensitive, untrimmed); anything else gives none.
[[nodiscard]] std::optional<AbletonVersion> abletonVersionFromRawValue(QStringView raw);

// "Live 10", "Live 11", "Live 12".
[[nodiscard]] QString label(AbletonVersion version);

// Free text as engines and build results write it: trimmed and lower-cased, then exactly "10" or
// "live_10" (and so on for 11 and 12). "live 12", "Live12" or "12.0" give none.
[[nodiscard]] std::optional<AbletonVersion> abletonVersionFromVersionText(QStringView text);

// One installed Live application and the version it runs.
struct AbletonApplicationCandidate {
    AbletonVersion version = AbletonVersion::v12;
    QUrl url; // as handed in, unchanged

    bool operator==(const AbletonApplicationCandidate&) const = default;
};

// Classifies an application bundle by its path alone (nothing is read from disk): the extension
// must be "app" in any case, and the name without it must be "Ableton Live <n>" on its own or
// followed by a space ("Ableton Live 12 Suite.app" is Live 12, "Ableton Live 120.app" is nothing).
[[nodiscard]] std::optional<AbletonApplicationCandidate> applicationCandidate(const QUrl& url);

// The application to open a project with: among the recognised bundles, those of `preferred` when
// there are any, else all; the highest version wins, then the name that comes first in file-browser
// order ("Ableton Live 12 Beta.app" before "Ableton Live 12 Suite.app"), then list order.
[[nodiscard]] std::optional<AbletonApplicationCandidate> pickApplication(
    const QList<QUrl>& urls, std::optional<AbletonVersion> preferred);

// In JSON a version is the string of its raw value; other strings are corrupted data.
template <> struct cvl::json::Decode<AbletonVersion> {
    static AbletonVersion decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<AbletonVersion> {
    static QJsonValue encode(AbletonVersion v) { return rawValue(v); }
};
