/*
 * Builds, classifies and serialises the failure record. Failed job events come in through
 * fromStreamEvent, which gathers their scattered fields and passes them to make; make fills in the
 * details through normalizedDetails before the record is put together. The is...Problem queries
 * then sort a record by its code first and, failing that, by phrases in its message and failure
 * reason. Those phrases are matched literally, so rewording a message can change how a failure is
 * classified.
 */
#include "protocol/EngineStructuredErrorPayload.h"

#include "protocol/EngineFailureCodes.h"

#include "protocol/EngineJSONCoding.h"
#include "protocol/EngineStreamEventEnvelope.h"

#include "support/json/JsonEncoder.h"
#include "support/text/Trim.h"

#include <QStringList>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString rawErrorCodeKey = u"raw_error_code"_s;
const QString selectedFolderSourceKey = u"selected_folder_source"_s;

// The comparison is case-sensitive, so callers pass text already in lower case and the needles
// must be written in lower case too.
bool containsAny(const QString& text, std::initializer_list<QStringView> needles)
{
    return std::any_of(needles.begin(), needles.end(), [&](QStringView needle) { return text.contains(needle); });
}

// A missing key and a value of nothing but whitespace give the same answer, nullopt, so callers
// need only one test for "nothing useful here".
std::optional<QString> nonBlankTrimmed(const std::map<QString, QString>& details, const QString& key)
{
    const auto it = details.find(key);
    if (it == details.end()) {
        return std::nullopt;
    }
    QString value = cvl::text::trimmed(it->second);
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

EngineStructuredErrorPayload EngineStructuredErrorPayload::make(QString code, QString message,
    std::optional<QString> failureReason, std::map<QString, QString> details, std::optional<qint64> exitCode,
    std::optional<QString> jobID, std::optional<qint64> sequence, std::optional<QDateTime> timestamp,
    std::optional<std::vector<CTSongStructureQuestion>> heldSongStructureQuestions,
    std::optional<CTJSONValue> heldSongStructureQuestionSetFingerprint)
{
    // This has to run before the return statement, which moves code, message and failureReason
    // away; normalising afterwards would read moved-from strings.
    std::map<QString, QString> normalized = normalizedDetails(code, message, failureReason, details);
    return EngineStructuredErrorPayload { std::move(code), std::move(message), std::move(failureReason),
        std::move(normalized), exitCode, std::move(jobID), sequence, std::move(timestamp),
        std::move(heldSongStructureQuestions), std::move(heldSongStructureQuestionSetFingerprint) };
}

std::map<QString, QString> EngineStructuredErrorPayload::normalizedDetails(const QString& code, const QString& message,
    const std::optional<QString>& failureReason, const std::map<QString, QString>& details)
{
    std::map<QString, QString> out = details;
    // A blank entry counts as missing and is overwritten with the code, while a usable one is kept
    // as it stands, even if it differs from the code.
    if (!nonBlankTrimmed(out, rawErrorCodeKey)) {
        out[rawErrorCodeKey] = code;
    }
    // A source that is already named wins over anything inferred from the text.
    if (nonBlankTrimmed(out, selectedFolderSourceKey)) {
        return out;
    }
    if (auto inferred = inferSelectedFolderSource(code, message, failureReason, details)) {
        out[selectedFolderSourceKey] = *inferred;
    }
    return out;
}

std::optional<QString> EngineStructuredErrorPayload::inferSelectedFolderSource(const QString& code,
    const QString& message, const std::optional<QString>& failureReason, const std::map<QString, QString>& details)
{
    // An explicit source under one of these keys is returned as written, trimmed, in this order of
    // preference. Only when none has a value does the search through the text below begin.
    for (const QString& key :
        { selectedFolderSourceKey, u"match_source"_s, u"selected_source"_s, u"folder_source"_s }) {
        if (auto value = nonBlankTrimmed(details, key)) {
            return value;
        }
    }

    QStringList parts { code, message };
    if (failureReason) {
        parts.append(*failureReason);
    }
    // Keys are searched as well as values, so the name of a detail can decide the source by
    // itself.
    for (const auto& [key, value] : details) {
        parts.append(key);
        parts.append(value);
    }
    const QString search = parts.join(u' ').toLower();

    struct Group {
        std::initializer_list<QStringView> needles;
        QString result;
    };
    // The first group with a hit wins, so the order is a ranking, with the general "selected
    // folder" wording last. For example, the code "stem_override_no_audio" contains
    // "stem_override" and gives "manual_override", even if the message also speaks of a selected
    // folder.
    const std::array<Group, 5> groups { {
        { { u"manual_override", u"stem_override", u"manual_song_override" }, u"manual_override"_s },
        { { u"pco_song_override" }, u"pco_song_override"_s },
        { { u"user_confirmed", u"confirmed_candidate" }, u"user_confirmed"_s },
        { { u"auto_picked", u"auto-picked", u"auto picked" }, u"auto_picked"_s },
        { { u"selected_folder", u"selected folder" }, u"selected_folder"_s },
    } };
    for (const Group& group : groups) {
        if (containsAny(search, group.needles)) {
            return group.result;
        }
    }
    return std::nullopt;
}

EngineStructuredErrorPayload EngineStructuredErrorPayload::fromStreamEvent(
    const EngineStreamEventEnvelope& envelope, const std::optional<QString>& fallbackCode)
{
    const EngineEventData& data = envelope.data;
    // Works on a copy, since the envelope is const. A non-empty traceback or stream from the event
    // data then replaces a detail of the same name.
    std::map<QString, QString> details = data.details.value_or(std::map<QString, QString> {});
    if (data.traceback && !data.traceback->isEmpty()) {
        details[u"traceback"_s] = *data.traceback;
    }
    if (data.stream && !data.stream->isEmpty()) {
        details[u"stream"_s] = *data.stream;
    }
    // Presence decides, so an empty code from the engine is kept.
    const QString code = data.code ? *data.code : fallbackCode.value_or(envelope.type);

    std::optional<std::vector<CTSongStructureQuestion>> heldQuestions;
    std::optional<CTJSONValue> heldFingerprint;
    if (data.result && data.result->manifestFields) {
        const EngineBuildResult::ManifestFields& fields = *data.result->manifestFields;
        // An empty list is turned into nullopt, so a held list built here always has at least one
        // question. The fingerprint is taken over whether or not there are questions.
        if (!fields.ctSongStructureSetupQuestions.empty()) {
            heldQuestions = fields.ctSongStructureSetupQuestions;
        }
        heldFingerprint = fields.ctSongStructureQuestionSetFingerprint;
    }
    // The event's state becomes the failure reason, which is why errorDescription has to filter
    // out state words and isCancelled looks at the reason. The timestamp is passed even when
    // empty, because leaving it out would make the default argument stamp the current time.
    return make(code, envelope.message, envelope.state, std::move(details), data.exitCode, envelope.jobID,
        envelope.sequence, envelope.timestamp, std::move(heldQuestions), std::move(heldFingerprint));
}

QString EngineStructuredErrorPayload::id() const
{
    return code + u'|' + message;
}

// With the message "Build stopped", the reason "disk full" gives "Build stopped (disk full)",
// while the reason "Failed" gives "Build stopped". Only a reason that is exactly a state word is
// dropped; a longer text containing one is shown.
QString EngineStructuredErrorPayload::errorDescription() const
{
    if (failureReason && !failureReason->isEmpty()) {
        const QString lowered = failureReason->toLower();
        // A job state word says nothing the message does not.
        const bool isStateWord = lowered == u"failed"_s || lowered == u"completed"_s || lowered == u"cancelled"_s
            || lowered == u"running"_s;
        if (!isStateWord) {
            return message + u" ("_s + *failureReason + u')';
        }
    }
    return message;
}

// The code needs only to contain the word, so "job.cancelled" counts, but the failure reason must
// be the word and nothing else.
bool EngineStructuredErrorPayload::isCancelled() const
{
    return code.toLower().contains(u"cancelled"_s) || (failureReason && failureReason->toLower() == u"cancelled"_s);
}

// The fallback matters for records from fromJson, whose details may lack the entry that make
// guarantees.
QString EngineStructuredErrorPayload::rawErrorCode() const
{
    return nonBlankTrimmed(details, rawErrorCodeKey).value_or(code);
}

namespace {

// Lower-cased to suit containsAny. The code and the details are not part of this text, so the
// queries test the code separately.
QString failureText(const EngineStructuredErrorPayload& payload)
{
    return (payload.message + u' ' + payload.failureReason.value_or(QString())).toLower();
}

} // namespace

bool EngineStructuredErrorPayload::isStemsProblem() const
{
    static const QStringList stemsCodes {
        u"no_usable_stems"_s,
        u"no_audio_files_found"_s,
        u"song_folder_not_found"_s,
        u"stem_match_missing"_s,
        u"stem_match_ambiguous"_s,
        u"stems_root_missing"_s,
        u"stems_root_invalid"_s,
        u"stems_folder_not_found"_s,
        u"stems_permission_error"_s,
        u"stem_override_no_audio"_s,
    };
    // The code must equal an entry in full, ignoring case; the phrases below catch failures that
    // carry some other code.
    if (stemsCodes.contains(code.toLower())) {
        return true;
    }
    // The automatic match phrase is listed with both the curly and the straight apostrophe, as
    // either may appear in a message and they are different characters.
    return containsAny(failureText(*this),
        {
            u"no usable stems were found in the selected",
            u"couldn\u2019t match stems automatically",
            u"couldn't match stems automatically",
            u"is a generated corvalune project",
            u"stems_permission_error:",
        });
}

bool EngineStructuredErrorPayload::isStemsFolderProblem() const
{
    // Keeps this a strict part of isStemsProblem. A message "Could not read the stems" counts with
    // the code "stems_root_invalid", but not with an unrelated code, since that phrase alone does
    // not make a stems problem.
    if (!isStemsProblem()) {
        return false;
    }
    const QString lowered = code.toLower();
    if (lowered == u"stems_root_missing"_s || lowered == u"stems_folder_not_found"_s) {
        return true;
    }
    return containsAny(failureText(*this), { u"stems_permission_error", u"could not read the stems" });
}

bool EngineStructuredErrorPayload::isOutputFolderProblem() const
{
    const QString lowered = code.toLower();
    // Only the code side is lower-cased, so these shared constants have to be lower case to match.
    // An existing project counts as an output folder problem as well.
    for (const char16_t* folderCode : { engineFailureCode::insufficientDiskSpace, engineFailureCode::outputFolderUnwritable,
             engineFailureCode::outputFolderInvalid, engineFailureCode::projectExists }) {
        if (lowered == QStringView(folderCode)) {
            return true;
        }
    }
    return containsAny(
        failureText(*this), { u"output_permission_error", u"could not write to the selected output folder" });
}

bool EngineStructuredErrorPayload::isPlanningCenterCredentialsProblem() const
{
    const QString lowered = code.toLower();
    if (lowered == u"pco_credentials_rejected"_s || lowered == u"pco_access_denied"_s) {
        return true;
    }
    return containsAny(failureText(*this), { u"pco_credentials_rejected", u"invalid_credentials" });
}

// Reads what normalizedDetails stored and infers nothing itself, so a record decoded by fromJson
// may have no source here although its text would suggest one.
std::optional<QString> EngineStructuredErrorPayload::selectedFolderSource() const
{
    return nonBlankTrimmed(details, selectedFolderSourceKey);
}

// The keys are camelCase, unlike the snake_case of stream events, so an event's JSON cannot be
// read here; it goes through fromStreamEvent. "details" is read with get and is therefore expected
// even when empty.
EngineStructuredErrorPayload EngineStructuredErrorPayload::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    EngineStructuredErrorPayload payload;
    payload.code = object.get<QString>(u"code"_s);
    payload.message = object.get<QString>(u"message"_s);
    payload.failureReason = object.getOptional<QString>(u"failureReason"_s);
    payload.details = object.get<std::map<QString, QString>>(u"details"_s);
    payload.exitCode = object.getOptional<qint64>(u"exitCode"_s);
    payload.jobID = object.getOptional<QString>(u"jobID"_s);
    payload.sequence = object.getOptional<qint64>(u"sequence"_s);
    payload.timestamp = decodeOptionalEngineTimestamp(object, u"timestamp"_s);
    payload.heldSongStructureQuestions
        = object.getOptional<std::vector<CTSongStructureQuestion>>(u"heldSongStructureQuestions"_s);
    payload.heldSongStructureQuestionSetFingerprint
        = object.getOptional<CTJSONValue>(u"heldSongStructureQuestionSetFingerprint"_s);
    return payload;
}

// The details are written even when the map is empty, to match what fromJson expects.
QJsonObject EngineStructuredErrorPayload::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"code"_s, code)
        .set(u"message"_s, message)
        .setOptional(u"failureReason"_s, failureReason)
        .set(u"details"_s, details)
        .setOptional(u"exitCode"_s, exitCode)
        .setOptional(u"jobID"_s, jobID)
        .setOptional(u"sequence"_s, sequence)
        .setOptional(u"timestamp"_s, timestamp)
        .setOptional(u"heldSongStructureQuestions"_s, heldSongStructureQuestions)
        .setOptional(u"heldSongStructureQuestionSetFingerprint"_s, heldSongStructureQuestionSetFingerprint);
}
