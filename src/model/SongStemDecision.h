#pragma once

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <optional>

// The user's decision on the stems matched to a hand-entered song. Only an accepted match carries
// a folder; the factories keep every other decision free of one, so equality is plain.
//
// JSON: {"kind": "matched", "folderPath": "..."} or {"kind": "needsReview"} / {"kind": "skipped"}.
class SongStemDecision {
public:
    enum class Kind { needsReview, matched, skipped };

    // No decision yet.
    SongStemDecision() = default;

    static SongStemDecision matched(QString folderPath);
    static SongStemDecision needsReview();
    static SongStemDecision skipped();

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The accepted stems folder of a matched decision (possibly empty); none for the other kinds.
    [[nodiscard]] std::optional<QString> folderPath() const;

    bool operator==(const SongStemDecision&) const = default;

    static SongStemDecision fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

private:
    SongStemDecision(Kind kind, QString folderPath);

    Kind m_kind = Kind::needsReview;
    QString m_folderPath;
};

// "needsReview", "matched", "skipped".
[[nodiscard]] QString rawValue(SongStemDecision::Kind kind);
[[nodiscard]] std::optional<SongStemDecision::Kind> songStemDecisionKindFromRawValue(QStringView raw);
