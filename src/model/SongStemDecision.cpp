/*
 * Keeps the rule that a folder path goes only with an accepted match, in memory and in JSON alike.
 * Decoding ends in the same factories that callers use, so a `folderPath` found beside another
 * kind is ignored, and encoding writes that key for a match alone. One table serves both
 * directions between kinds and texts.
 */
#include "model/SongStemDecision.h"

#include "support/json/RawValueTable.h"
#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// These texts are the stored form, so renaming one changes how decisions already written are read.
constexpr cvl::json::RawValueTable<SongStemDecision::Kind, 3> kindTexts { {
    { SongStemDecision::Kind::needsReview, u"needsReview" },
    { SongStemDecision::Kind::matched, u"matched" },
    { SongStemDecision::Kind::skipped, u"skipped" },
} };

} // namespace

SongStemDecision::SongStemDecision(Kind kind, QString folderPath)
    : m_kind(kind)
    , m_folderPath(std::move(folderPath))
{
}

SongStemDecision SongStemDecision::matched(QString folderPath)
{
    return SongStemDecision(Kind::matched, std::move(folderPath));
}

SongStemDecision SongStemDecision::needsReview()
{
    return SongStemDecision(Kind::needsReview, {});
}

SongStemDecision SongStemDecision::skipped()
{
    return SongStemDecision(Kind::skipped, {});
}

std::optional<QString> SongStemDecision::folderPath() const
{
    // A match with an empty path still returns an engaged optional, so test the optional itself,
    // not the text.
    if (m_kind != Kind::matched) {
        return std::nullopt;
    }
    return m_folderPath;
}

SongStemDecision SongStemDecision::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    const Kind kind = cvl::json::decodeRawValue(kindTexts, object.at(u"kind"_s), u"SongStemDecision.Kind");
    switch (kind) {
    case Kind::matched:
        return matched(object.get<QString>(u"folderPath"_s));
    case Kind::needsReview:
        return needsReview();
    case Kind::skipped:
        return skipped();
    }
    // The switch returns for each enumerator; this line only closes the function, with the default
    // `needsReview`.
    return {};
}

QJsonObject SongStemDecision::toJson() const
{
    cvl::json::ObjectWriter writer;
    writer.set(u"kind"_s, rawValue(m_kind));
    if (m_kind == Kind::matched) {
        writer.set(u"folderPath"_s, m_folderPath);
    }
    return writer;
}

QString rawValue(SongStemDecision::Kind kind)
{
    return cvl::json::rawValueIn(kindTexts, kind);
}

std::optional<SongStemDecision::Kind> songStemDecisionKindFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(kindTexts, raw);
}
