/*
 * Turns a structured engine error into a card for the user: style, title, body and up to two
 * button labels. The error passes through a chain of readers: song folder, Planning Center, output
 * folder and template version, then a table by exact code, then rules on the code's prefix, then
 * the engine's own sentence, and last a generic card. A reader that does not recognise the error
 * returns nullopt, which hands it to the next. Names for titles come from the error's details or,
 * failing that, from patterns matched against its joined text.
 */
#include "state/FriendlyMessage.h"

#include "protocol/EngineFailureCodes.h"
#include "services/L10n.h"
#include "state/PlanningCenterFailure.h"
#include "support/text/Trim.h"

#include <QHash>
#include <QRegularExpression>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// Takes its arguments in another order than the struct's fields: preferEngineMessage comes last
// here so that it can default to false, but fourth in the braces below. The braces fill fields by
// position, so a change to the field order in FriendlyMessage must be carried over here.
FriendlyMessage make(CVLMessageCardStyle style, QString title, QString body, std::optional<QString> primary,
    std::optional<QString> secondary, bool preferEngineMessage = false)
{
    return FriendlyMessage { style, std::move(title), std::move(body), preferEngineMessage, std::move(primary),
        std::move(secondary) };
}

QString chooseFolder()
{
    return L10n::string(u"common.choose_folder"_s);
}
QString continueWithoutStems()
{
    return L10n::string(u"generate.file_access.continue_without_stems"_s);
}
QString tryAgain()
{
    return L10n::string(u"progress.action.try_again"_s);
}
QString openDetails()
{
    return L10n::string(u"engine.message.button.open_details"_s);
}
QString anotherOutputFolder()
{
    return L10n::string(u"engine.message.button.another_output_folder"_s);
}
QString searchAgain()
{
    return L10n::string(u"build.failure.button.search_again"_s);
}
// The value must end in a zero unit, because fromUtf16 is given no length and reads until it finds
// one.
QString codeText(const char16_t* value)
{
    return QString::fromUtf16(value);
}
QString stemsMatchBody()
{
    return L10n::string(u"engine.message.stems_match.body"_s);
}

// Kept in one list so the table reads like the wording review it came from.
struct Row {
    // Codes must be written in lower case, because fromEngineError lowers the error's code before
    // it asks codeTable. Several codes can share one message.
    QStringList codes;
    FriendlyMessage message;
};

// The table holds finished texts rather than keys, so it is right just for the language in force
// while it is built. A code listed here does not reach prefixRuleMessage:
// ct_native_clip_writer_missing, for one, gets its own card although the prefix ct_native would
// lead to the generic one.
QHash<QString, FriendlyMessage> buildCodeTable()
{
    using S = CVLMessageCardStyle;
    const QString useDefaultLayout = L10n::string(u"engine.message.button.default_layout"_s);
    const QString chooseAnotherTemplate = L10n::string(u"engine.message.button.another_template"_s);
    const QString clipWorkflowTitle = L10n::string(u"engine.message.clip_workflow.title"_s);
    const QString takingLongerTitle = L10n::string(u"engine.message.taking_longer.title"_s);
    const std::array rows {
        Row { { u"ct_partial_guide_coverage"_s },
            make(S::hold, L10n::string(u"engine.message.partial_guide.title"_s),
                L10n::string(u"engine.message.partial_guide.body"_s),
                tryAgain(), L10n::string(u"engine.message.button.different_template"_s), true) },
        Row { { u"empty_rig_no_structure"_s },
            make(S::hold, L10n::string(u"engine.message.empty_rig.title"_s),
                L10n::string(u"engine.message.empty_rig.body"_s),
                useDefaultLayout, chooseAnotherTemplate) },
        Row { { u"session_native_clip_bank_detected"_s },
            make(S::hold, clipWorkflowTitle,
                L10n::string(u"engine.message.clip_bank.body"_s),
                std::nullopt, chooseAnotherTemplate) },
        Row { { u"ct_session_native_arrangement_markers_unavailable"_s },
            make(S::hold, clipWorkflowTitle,
                L10n::string(u"engine.message.session_markers.body"_s),
                std::nullopt, chooseAnotherTemplate) },
        Row { { u"template_workflow_no_stem_lanes_hold"_s },
            make(S::hold, L10n::string(u"engine.message.no_stem_lanes_hold.title"_s),
                L10n::string(u"engine.message.no_stem_lanes_hold.body"_s),
                useDefaultLayout, chooseAnotherTemplate) },
        Row { { u"ct_native_clip_writer_missing"_s },
            make(S::hold, L10n::string(u"engine.message.clip_writer.title"_s),
                L10n::string(u"engine.message.clip_writer.body"_s),
                useDefaultLayout, chooseAnotherTemplate) },
        Row { { u"song_structure_output"_s },
            make(S::question, L10n::string(u"engine.message.song_structure.title"_s),
                L10n::string(u"engine.message.song_structure.body"_s), std::nullopt,
                std::nullopt) },
        Row { { u"template_workflow_no_stem_lanes"_s },
            make(S::question, L10n::string(u"engine.message.no_stem_lanes.title"_s),
                L10n::string(u"engine.message.no_stem_lanes.body"_s),
                std::nullopt, std::nullopt) },
        Row { { u"plan_has_no_songs"_s },
            make(S::error, L10n::string(u"engine.message.no_songs.title"_s),
                L10n::string(u"engine.message.no_songs.body"_s),
                L10n::string(u"engine.message.button.different_plan"_s), std::nullopt) },
        Row { { u"invalid_request"_s, u"unhandled_exception"_s }, FriendlyMessage::genericMessage() },
        Row { { codeText(engineFailureCode::cancelled) },
            make(S::info, L10n::string(u"build.failure.cancelled.title"_s),
                L10n::string(u"build.failure.cancelled.body"_s), tryAgain(), std::nullopt) },
        Row { { codeText(engineFailureCode::engineStopped) },
            make(S::error, L10n::string(u"build.failure.engine_stopped.title"_s),
                L10n::string(u"build.failure.engine_stopped.body"_s), tryAgain(), openDetails()) },
        Row { { codeText(engineFailureCode::engineStopping) },
            make(S::error, L10n::string(u"build.failure.engine_stopped.title"_s),
                L10n::string(u"build.failure.engine_stopping.body"_s), tryAgain(), std::nullopt) },
        Row { { codeText(engineFailureCode::projectExists) },
            make(S::error, L10n::string(u"build.failure.project_exists.title"_s),
                L10n::string(u"build.failure.project_exists.body"_s), anotherOutputFolder(), tryAgain()) },
        Row { { codeText(engineFailureCode::projectBusy) },
            make(S::hold, L10n::string(u"build.failure.project_busy.title"_s),
                L10n::string(u"build.failure.project_busy.body"_s), tryAgain(), std::nullopt) },
        Row { { codeText(engineFailureCode::samplesNotCollected) },
            make(S::error, L10n::string(u"build.failure.samples_not_collected.title"_s),
                L10n::string(u"build.failure.samples_not_collected.body"_s), tryAgain(), openDetails()) },
        Row { { codeText(engineFailureCode::idempotencyKeyReused) },
            make(S::error, L10n::string(u"build.failure.request_reused.title"_s),
                L10n::string(u"build.failure.request_reused.body"_s), tryAgain(), openDetails()) },
        Row { { codeText(engineFailureCode::partialStemsConfirmationRequired) },
            make(S::question, L10n::string(u"build.failure.partial_stems.title"_s),
                L10n::string(u"build.failure.partial_stems.body"_s), continueWithoutStems(), chooseFolder()) },
        Row { { u"generation_failed"_s, u"template_generation_failed"_s },
            make(S::error, L10n::string(u"engine.message.build_error.title"_s),
                L10n::string(u"engine.message.build_error.body"_s),
                tryAgain(), openDetails()) },
        Row { { u"output_permission_error"_s },
            make(S::error, L10n::string(u"engine.message.output_permission.title"_s),
                L10n::string(u"engine.message.output_permission.body"_s),
                L10n::string(u"engine.message.button.another_output_folder"_s), std::nullopt) },
        Row { { u"stems_root_invalid"_s },
            make(S::error, L10n::string(u"engine.message.stems_root_invalid.title"_s),
                L10n::string(u"engine.message.stems_root_invalid.body"_s),
                chooseFolder(), std::nullopt) },
        Row { { u"template_incompatible_live_version"_s },
            make(S::error, L10n::string(u"engine.message.live_version.title"_s),
                L10n::string(u"engine.message.live_version.body"_s),
                L10n::string(u"engine.message.button.choose_template"_s), std::nullopt) },
        Row { { u"manual_generation_request_timed_out"_s, u"generation_request_timed_out"_s },
            make(S::error, takingLongerTitle,
                L10n::string(u"engine.message.request_timed_out.body"_s),
                tryAgain(), openDetails()) },
        Row { { u"manual_generation_connection_lost"_s, u"generation_connection_lost"_s },
            make(S::error, L10n::string(u"engine.message.connection_lost.title"_s),
                L10n::string(u"engine.message.connection_lost.body"_s),
                tryAgain(), openDetails()) },
        Row { { u"local_helper_disconnect_during_generation"_s },
            make(S::error, L10n::string(u"engine.message.generate_failed.title"_s),
                L10n::string(u"engine.message.helper_recovered.body"_s),
                L10n::string(u"engine.message.button.retry"_s), L10n::string(u"engine.message.button.view_diagnostics"_s)) },
        Row { { u"local_helper_disconnect_recovery_failed"_s },
            make(S::error, L10n::string(u"engine.message.generate_failed.title"_s),
                L10n::string(u"engine.message.helper_lost.body"_s),
                L10n::string(u"engine.message.button.restart"_s), L10n::string(u"engine.message.button.view_diagnostics"_s)) },
        Row { { u"stream_timeout"_s },
            make(S::error, takingLongerTitle,
                L10n::string(u"engine.message.stream_timeout.body"_s),
                tryAgain(), openDetails()) },
        Row { { u"pco_credentials_rejected"_s, u"pco_access_denied"_s, u"invalid_credentials"_s },
            make(S::error, L10n::string(u"engine.message.pco_reconnect.title"_s),
                L10n::string(u"engine.message.pco_reconnect.body"_s),
                L10n::string(u"engine.message.button.reconnect_pco"_s), std::nullopt) },
    };
    QHash<QString, FriendlyMessage> table;
    for (const Row& row : rows) {
        for (const QString& code : row.codes) {
            table.insert(code, row.message);
        }
    }
    return table;
}

bool startsWithAny(const QString& text, std::initializer_list<QStringView> prefixes)
{
    for (QStringView prefix : prefixes) {
        if (text.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

bool isAnyOf(const QString& text, std::initializer_list<QStringView> values)
{
    for (QStringView value : values) {
        if (text == value) {
            return true;
        }
    }
    return false;
}

bool containsAny(const QString& text, std::initializer_list<QStringView> needles)
{
    for (QStringView needle : needles) {
        if (text.contains(needle)) {
            return true;
        }
    }
    return false;
}

QString quoted(const QString& value)
{
    return u'"' + value + u'"';
}

// Trims white space, then straight quotes and apostrophes at both ends.
QString cleanedCapture(QStringView capture)
{
    QString text = cvl::text::trimmed(capture);
    qsizetype start = 0;
    qsizetype end = text.size();
    auto isQuote = [](QChar c) { return c == u'"' || c == u'\''; };
    // For "Grace" with its quotes, seven characters, start moves to 1 and end to 6, which leaves
    // the five letters. Text made of quotes alone lets start reach end, and the result is empty,
    // which firstCapture treats as no match.
    while (start < end && isQuote(text.at(start))) {
        ++start;
    }
    while (end > start && isQuote(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

// Group 1 of a pattern is the title. Patterns are tried from the top, so labelled forms come
// first: song_title: "Grace", verse 2 gives Grace, because the capture stops at the closing quote.
// The last pattern takes whatever is quoted after "for", which makes it the loosest guess.
const QStringList songTitlePatterns {
    uR"(song_title[=:]\s*["']?([^"',\n\r\)]+))"_s,
    uR"(song title[=:]\s*["']?([^"',\n\r\)]+))"_s,
    uR"(song\s+["']([^"']+)["'])"_s,
    uR"(for\s+["']([^"']+)["'])"_s,
};

const QStringList songNumberPatterns {
    uR"(song=(\d+))"_s,
    uR"(song[_\s-]*index[=:]\s*(\d+))"_s,
    uR"(song\s+#?(\d+))"_s,
};

// folder_label would also be found inside selected_folder_label, so the longer names stand first
// and win when a text holds both.
const QStringList folderPatterns {
    uR"(selected_folder_label[=:]\s*["']?([^"',\n\r\)]+))"_s,
    uR"(selected_folder_name[=:]\s*["']?([^"',\n\r\)]+))"_s,
    uR"(folder_label[=:]\s*["']?([^"',\n\r\)]+))"_s,
    uR"(folder_name[=:]\s*["']?([^"',\n\r\)]+))"_s,
    uR"(path_label[=:]\s*["']?([^"',\n\r\)]+))"_s,
};

} // namespace

FriendlyMessage FriendlyMessage::genericMessage()
{
    return make(CVLMessageCardStyle::error, L10n::string(u"engine.message.generic.title"_s),
        L10n::string(u"engine.message.generic.body"_s), tryAgain(),
        openDetails());
}

// The order of the readers matters: the first four are given the whole error, while the table and
// the prefix rules know just its code. For example, stems_permission_error with a selected folder,
// and no word of missing audio, gets a card about reading that folder; without a selected folder
// it can fall as far as the stems_ prefix rule, which asks for audio.
FriendlyMessage FriendlyMessage::fromEngineError(const EngineStructuredErrorPayload& error)
{
    const QString code = error.code.toLower();
    const QString engineText = cvl::text::trimmed(QString(error.message + u' ' + error.failureReason.value_or(QString())));
    // The technical check covers message and failureReason together, so a readable message is held
    // back too when its reason holds something like a traceback. An empty message is not usable,
    // whatever the reason says.
    const bool engineTextUsable = !error.message.isEmpty() && !isTechnicalText(engineText);

    if (auto message = stemsFolderMessage(error)) {
        return *message;
    }
    if (auto message = planningCenterMessage(error)) {
        return *message;
    }
    if (auto message = outputFolderMessage(error)) {
        return *message;
    }
    if (auto message = templateVersionMessage(error)) {
        return *message;
    }
    if (auto row = codeTable(code)) {
        // The row is a copy, so changing it does not touch later lookups. The flag is cleared once
        // the engine's text is in the body; a row returned with the flag still set is one whose
        // engine text was empty or technical.
        if (row->preferEngineMessage && engineTextUsable) {
            row->body = error.message;
            row->preferEngineMessage = false;
        }
        return *row;
    }
    if (auto message = prefixRuleMessage(code)) {
        return *message;
    }
    // An unknown code leaves the engine's own sentence as the best account, shown with no buttons.
    // The generic card is what remains when that sentence is empty or technical.
    if (engineTextUsable) {
        return make(CVLMessageCardStyle::error, L10n::string(u"engine.message.unfinished.title"_s), error.message, std::nullopt, std::nullopt);
    }
    return genericMessage();
}

std::optional<FriendlyMessage> FriendlyMessage::stemsFolderMessage(const EngineStructuredErrorPayload& error)
{
    // Without this guard the loose words in isFolderReadError would claim errors that have nothing
    // to do with song folders: pco_access_denied, for one, contains "access".
    if (!error.selectedFolderSource()) {
        return std::nullopt;
    }
    // Missing audio is tested before folder access, so an error that fits both, such as
    // no_usable_stems with "access" in its message, gets the card about choosing audio.
    if (isNoUsableAudioError(error)) {
        return make(CVLMessageCardStyle::error, noAudioTitle(error), stemsMatchBody(), chooseFolder(), continueWithoutStems());
    }
    if (isFolderReadError(error)) {
        return make(CVLMessageCardStyle::error, folderAccessTitle(error),
            L10n::string(u"engine.message.folder_read.body"_s),
            chooseFolder(), tryAgain());
    }
    return std::nullopt;
}

// Title and body are taken from PlanningCenterFailure; this method adds the button that fits the
// way on. An error recognised here does not reach codeTable, so the pco_ rows there serve the ones
// this method passes over.
std::optional<FriendlyMessage> FriendlyMessage::planningCenterMessage(const EngineStructuredErrorPayload& error)
{
    const std::optional<PlanningCenterFailure> failure = PlanningCenterFailure::from(error);
    if (!failure) {
        return std::nullopt;
    }
    std::optional<QString> primary;
    switch (failure->wayOn) {
    case PlanningCenterFailure::WayOn::reconnect:
        primary = L10n::string(u"engine.message.button.reconnect_pco"_s);
        break;
    case PlanningCenterFailure::WayOn::tryAgain:
        primary = tryAgain();
        break;
    case PlanningCenterFailure::WayOn::none:
        primary = L10n::string(u"engine.message.button.different_plan"_s);
        break;
    }
    return make(CVLMessageCardStyle::error, failure->title, failure->body, primary, std::nullopt);
}

namespace {

// Gives a count for text that is a whole number from 0 up and fits 64 bits; absent, unreadable,
// overflowing and negative values become nullopt. toLongLong also returns 0 when it fails, so read
// is what tells a real "0" from a failure.
std::optional<qint64> failureByteCount(const EngineStructuredErrorPayload& error, const QString& key)
{
    const std::optional<QString> text = FriendlyMessage::detailValue(error, { key });
    bool read = false;
    const qint64 bytes = text ? text->toLongLong(&read) : 0;
    return read && bytes >= 0 ? std::optional(bytes) : std::nullopt;
}

QString failureSizeText(qint64 bytes)
{
    return LocalizationManager::shared().currentLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

std::optional<FriendlyMessage> FriendlyMessage::outputFolderMessage(const EngineStructuredErrorPayload& error)
{
    const QString lowered = error.code.toLower();
    const QString folder = detailValue(error, { u"output_path"_s }).value_or(QString());
    if (lowered == codeText(engineFailureCode::insufficientDiskSpace)) {
        return folderFaultMessage(
            FolderFault::outputFull, folder, failureByteCount(error, u"bytes_needed"_s), failureByteCount(error, u"bytes_free"_s));
    }
    if (lowered == codeText(engineFailureCode::outputFolderInvalid)) {
        return folderFaultMessage(FolderFault::outputMissing, QString());
    }
    if (lowered != codeText(engineFailureCode::outputFolderUnwritable)) {
        return std::nullopt;
    }
    // The engine says only that it could not write; the folder itself says why. A folder that
    // looks writable now (the fault passed, or is one the engine alone meets) reads as a
    // permission it was refused.
    const bool readOnlyText = searchText(error).contains(u"read-only file system"_s, Qt::CaseInsensitive);
    // An error without output_path gives no folder to examine, so the fault stays empty and
    // value_or turns it into outputNotWritable. The engine's read-only text outranks what the
    // folder shows now.
    const std::optional<FolderFault> fault = folder.isEmpty() ? std::nullopt : outputFolderFault(folder);
    return folderFaultMessage(readOnlyText ? FolderFault::outputReadOnly : fault.value_or(FolderFault::outputNotWritable),
        folder);
}

// The path serves the title alone, through folderDisplayName, and the byte counts serve outputFull
// alone; the other faults ignore the counts.
FriendlyMessage FriendlyMessage::folderFaultMessage(
    FolderFault fault, const QString& path, std::optional<qint64> bytesNeeded, std::optional<qint64> bytesFree)
{
    using S = CVLMessageCardStyle;
    const QString name = path.isEmpty() ? QString() : folderDisplayName(path);
    // An empty name would leave a gap in the title, so each fault supplies a second key for that
    // case.
    const auto titled = [&name](const QString& key, const QString& unnamedKey) {
        return name.isEmpty() ? L10n::string(unnamedKey) : L10n::format(key, name);
    };
    switch (fault) {
    case FolderFault::outputMissing:
        return make(S::error,
            titled(u"build.failure.output_missing.title"_s, u"build.failure.output_missing.title_unnamed"_s),
            L10n::string(u"build.failure.output_missing.body"_s), anotherOutputFolder(), std::nullopt);
    case FolderFault::outputReadOnly:
        return make(S::error,
            titled(u"build.failure.read_only.title"_s, u"engine.message.output_permission.title"_s),
            L10n::string(u"build.failure.read_only.body"_s), anotherOutputFolder(), std::nullopt);
    case FolderFault::outputNotWritable:
        return make(S::error,
            titled(u"build.failure.not_writable.title"_s, u"engine.message.output_permission.title"_s),
            L10n::string(u"build.failure.not_writable.body"_s), anotherOutputFolder(), std::nullopt);
    // Both sizes are shown when more was needed than was free, such as 5 GB against 2 GB. With 5
    // GB needed and 8 GB free the pair would contradict a full disk, so the plain body is used.
    // With the free figure absent, the needed size is shown by itself.
    case FolderFault::outputFull: {
        // A disk that filled while the set was written is known only by what the write needed.
        const QString body = bytesNeeded && bytesFree && *bytesNeeded > *bytesFree
            ? L10n::format(u"build.failure.disk_full.body_sizes"_s, failureSizeText(*bytesNeeded), failureSizeText(*bytesFree))
            : bytesNeeded && !bytesFree
            ? L10n::format(u"build.failure.disk_full.body_needed"_s, failureSizeText(*bytesNeeded))
            : L10n::string(u"build.failure.disk_full.body"_s);
        return make(S::error,
            titled(u"build.failure.disk_full.title"_s, u"build.failure.disk_full.title_unnamed"_s), body,
            anotherOutputFolder(), tryAgain());
    }
    case FolderFault::songFolderMissing:
        return make(S::error,
            titled(u"build.failure.song_folder_missing.title"_s, u"engine.message.folder_access.title"_s),
            L10n::string(u"build.failure.song_folder_missing.body"_s), searchAgain(), continueWithoutStems());
    case FolderFault::songFolderUnreadable:
        return make(S::error,
            titled(u"build.failure.song_folder_unreadable.title"_s, u"engine.message.folder_access.title"_s),
            L10n::string(u"build.failure.song_folder_unreadable.body"_s), searchAgain(), continueWithoutStems());
    }
    // Serves a value outside the cases above. The switch has no default, so a compiler that warns
    // about unhandled enumerators can point out a new FolderFault.
    return genericMessage();
}

namespace {

// The text must be a bare whole number from 10 to 12: "11" gives 11, while "11.3" fails toInt and
// "9" is out of range, and both give nullopt. A newer release stays unknown here until the upper
// bound is raised.
std::optional<int> liveRelease(const std::optional<QString>& text)
{
    bool ok = false;
    const int release = text ? text->toInt(&ok) : 0;
    return ok && release >= 10 && release <= 12 ? std::optional(release) : std::nullopt;
}

} // namespace

std::optional<int> FriendlyMessage::templateLiveRelease(const EngineStructuredErrorPayload& error)
{
    if (error.code.toLower() != u"template_incompatible_live_version"_s) {
        return std::nullopt;
    }
    return liveRelease(detailValue(error, { u"template_live_version"_s }));
}

std::optional<FriendlyMessage> FriendlyMessage::templateVersionMessage(const EngineStructuredErrorPayload& error)
{
    const std::optional<int> release = templateLiveRelease(error);
    const std::optional<int> target = liveRelease(detailValue(error, { u"target_live_version"_s }));
    // The card needs both releases, so one alone is not enough. The release is also empty when the
    // error has another code, so this check doubles as the test of the code. For the right code,
    // nullopt leads on to the table row of the same name, which needs no releases.
    if (!release || !target) {
        return std::nullopt;
    }
    return templateVersionMessage(detailValue(error, { u"template_file"_s }).value_or(QString()), *release, *target);
}

// With a template of release 12 and a target of 11, the title is given 11 and the primary button
// offers a build for 12 instead; the body takes both. An empty file picks the body without a name.
FriendlyMessage FriendlyMessage::templateVersionMessage(const QString& file, int release, int target)
{
    const QString body = file.isEmpty()
        ? L10n::format(u"engine.message.template_version.body_unnamed"_s, static_cast<qint64>(release),
              static_cast<qint64>(target))
        : L10n::format(u"engine.message.template_version.body"_s, file, static_cast<qint64>(release),
              static_cast<qint64>(target));
    return make(CVLMessageCardStyle::error,
        L10n::format(u"engine.message.template_version.title"_s, static_cast<qint64>(target)), body,
        L10n::format(u"engine.message.button.build_for_live"_s, static_cast<qint64>(release)),
        L10n::string(u"engine.message.button.another_template"_s));
}

std::optional<FriendlyMessage> FriendlyMessage::codeTable(const QString& lowercasedCode)
{
    // Words of this system's own, in the user's language (looked up at each call, since the
    // language can change while the app runs).
    if (lowercasedCode == u"local_helper_port_taken"_s) {
        return make(CVLMessageCardStyle::error, L10n::string(u"progress.failure.port_taken.title"_s),
            L10n::string(u"progress.failure.port_taken.body"_s), L10n::string(u"engine.message.button.retry"_s),
            L10n::string(u"engine.message.button.view_diagnostics"_s));
    }
    // Made at every lookup, so its texts follow the language.
    const QHash<QString, FriendlyMessage> table = buildCodeTable();
    const auto found = table.constFind(lowercasedCode);
    if (found == table.cend()) {
        return std::nullopt;
    }
    // Copied into the optional before the local table is destroyed; a reference to the entry would
    // dangle.
    return *found;
}

// Rules for families of codes, tried from the top, where the first hit wins. In fromEngineError
// they run after codeTable, so stems_root_invalid keeps its own row although it starts with
// stems_. The comparisons are case-sensitive, so the code must be in lower case already.
std::optional<FriendlyMessage> FriendlyMessage::prefixRuleMessage(const QString& code)
{
    using S = CVLMessageCardStyle;
    if (startsWithAny(code, { u"stem_", u"stems_" })
        || isAnyOf(code, { u"no_audio_files_found", u"no_usable_stems", u"song_folder_not_found" })) {
        return make(S::error, L10n::string(u"engine.message.choose_audio.title"_s), stemsMatchBody(), chooseFolder(), continueWithoutStems());
    }
    if (startsWithAny(code, { u"template_file", u"template_project", u"template_access" })
        || code == u"template_invalid_extension") {
        return make(S::error, L10n::string(u"engine.message.template_access.title"_s),
            L10n::string(u"engine.message.template_access.body"_s),
            L10n::string(u"engine.message.button.choose_template"_s), tryAgain());
    }
    if (code.startsWith(u"pco_request") || isAnyOf(code, { u"network_error", u"timeout", u"http_error" })) {
        return make(S::error, L10n::string(u"engine.message.pco_unreachable.title"_s), L10n::string(u"engine.message.pco_unreachable.body"_s),
            tryAgain(), std::nullopt);
    }
    if (startsWithAny(code, { u"supabase", u"auth_", u"openssl" })) {
        return make(S::error, L10n::string(u"engine.message.account.title"_s),
            L10n::string(u"engine.message.account.body"_s),
            L10n::string(u"engine.message.button.sign_in_again"_s), tryAgain());
    }
    // These codes return the generic card rather than nullopt. With nullopt, fromEngineError could
    // show the engine's message; a hit here keeps that text from the user even if isTechnicalText
    // finds nothing in it.
    if (startsWithAny(code,
            { u"ct_tempo", u"ct_clip", u"ct_marker", u"marker_", u"guide_track_", u"locator_", u"ct_routing",
                u"ct_writer", u"ct_native", u"ct_section" })
        || code.contains(u"_xml_") || code.endsWith(u"_xml")) {
        return genericMessage();
    }
    return std::nullopt;
}

// Decides whether engine text is unfit to show. Markers are matched in their exact case, so
// "LiveSet" counts while "Live Set" in an ordinary sentence does not; that is also why traceback
// stands in two spellings.
bool FriendlyMessage::isTechnicalText(QStringView text)
{
    // The array size must equal the number of entries. A spare slot would be an empty view, and
    // since an empty needle is found in any text, all engine text would then count as technical.
    static const std::array<QStringView, 18> markers { u"LiveSet", u"Tracks>", u"<Tracks", u"PointeeId",
        u"AutomationTarget", u"errno", u"Traceback", u"traceback", u"als_path", u"stable_ref", u"service_type_id",
        u"commonpath", u"boundary_map", u"OrchestratorV2", u"NextPointeeId", u"event_seam", u"section_defs",
        u"stem_override" };
    for (QStringView marker : markers) {
        if (text.contains(marker)) {
            return true;
        }
    }
    return cvl::text::trimmed(text).startsWith(u'[');
}

// The exact codes decide first. Otherwise the phrases are sought anywhere in the code, message,
// reason and details, detail keys included, so an error under a more general code is still
// recognised.
bool FriendlyMessage::isNoUsableAudioError(const EngineStructuredErrorPayload& error)
{
    const QString code = error.code.toLower();
    if (isAnyOf(code, { u"no_audio_files_found", u"no_usable_stems", u"stem_override_no_audio" })) {
        return true;
    }
    return containsAny(searchText(error).toLower(),
        { u"manual_override_no_audio", u"no_supported_audio_found", u"no usable audio", u"no usable stems",
            u"zero_readable_audio" });
}

bool FriendlyMessage::isFolderReadError(const EngineStructuredErrorPayload& error)
{
    const QString code = error.code.toLower();
    if (isAnyOf(code, { u"stems_permission_error", u"stems_root_missing", u"stems_folder_not_found" })) {
        return true;
    }
    // "access" and "permission" are broad words and match detail keys as well. stemsFolderMessage
    // makes up for that: it asks here after it has found a selected folder source and ruled out
    // missing audio.
    return containsAny(searchText(error).toLower(),
        { u"folder_access_blocked", u"selected_folder_access_missing", u"stem_token_fatal",
            u"missing_song_override_token", u"permission", u"could not read", u"couldn't read", u"not read",
            u"access" });
}

QString FriendlyMessage::noAudioTitle(const EngineStructuredErrorPayload& error)
{
    // A song is the narrower hint, so it wins over the folder. Both fill the same title key,
    // because songReference and folderReference hand back ready phrases, with quotes already round
    // a title or folder name.
    if (auto song = songReference(error)) {
        return L10n::format(u"engine.message.choose_audio.named_title"_s, *song);
    }
    if (auto folder = folderReference(error)) {
        return L10n::format(u"engine.message.choose_audio.named_title"_s, *folder);
    }
    return L10n::string(u"engine.message.choose_audio.folder_title"_s);
}

QString FriendlyMessage::folderAccessTitle(const EngineStructuredErrorPayload& error)
{
    if (auto song = songReference(error)) {
        return L10n::format(u"engine.message.folder_access.song_title"_s, *song);
    }
    if (auto folder = folderReference(error)) {
        return L10n::format(u"engine.message.folder_access.named_title"_s, *folder);
    }
    return L10n::string(u"engine.message.folder_access.title"_s);
}

// Looks for a title before a number, and for each in the details before the free text. An error
// with song_number 3 in its details and song "Grace" in its message is thus called "Grace". The
// number stays text and goes into the phrase as it was found.
std::optional<QString> FriendlyMessage::songReference(const EngineStructuredErrorPayload& error)
{
    if (auto title = detailValue(error, { u"song_title"_s, u"songTitle"_s, u"song_name"_s })) {
        return quoted(*title);
    }
    const QString text = searchText(error);
    if (auto title = firstCapture(text, songTitlePatterns)) {
        return quoted(*title);
    }
    auto number = detailValue(error, { u"song_number"_s, u"song_index"_s, u"song_idx"_s });
    if (!number) {
        number = firstCapture(text, songNumberPatterns);
    }
    if (number) {
        return L10n::format(u"engine.message.song_number"_s, *number);
    }
    return std::nullopt;
}

std::optional<QString> FriendlyMessage::folderReference(const EngineStructuredErrorPayload& error)
{
    auto folder = detailValue(error,
        { u"selected_folder_label"_s, u"selected_folder_name"_s, u"folder_label"_s, u"folder_name"_s,
            u"path_label"_s });
    if (!folder) {
        folder = firstCapture(searchText(error), folderPatterns);
    }
    if (folder) {
        return L10n::format(u"engine.message.selected_folder"_s, quoted(*folder));
    }
    return std::nullopt;
}

// Takes the keys in order of preference, in two passes: exact spelling first, then ignoring case.
// Blank values count as absent in both. An exact hit on a late key therefore beats an inexact one
// on an early key: asked for song_title, songTitle, song_name, with details Song_Title = Grace and
// song_name = Hope, it returns Hope.
std::optional<QString> FriendlyMessage::detailValue(const EngineStructuredErrorPayload& error, const QStringList& keys)
{
    for (const QString& key : keys) {
        const auto found = error.details.find(key);
        if (found != error.details.end()) {
            QString value = cvl::text::trimmed(found->second);
            if (!value.isEmpty()) {
                return value;
            }
        }
    }
    for (const QString& key : keys) {
        for (const auto& [detailKey, detailText] : error.details) {
            if (detailKey.compare(key, Qt::CaseInsensitive) == 0) {
                QString value = cvl::text::trimmed(detailText);
                if (!value.isEmpty()) {
                    return value;
                }
            }
        }
    }
    return std::nullopt;
}

// Returns the first group 1 that still holds text after cleaning. One match is looked at per
// pattern: if it cleans down to nothing, the next pattern is tried, not the next match. Matching
// ignores case, so the patterns can be written in lower case.
std::optional<QString> FriendlyMessage::firstCapture(const QString& text, const QStringList& patterns)
{
    for (const QString& pattern : patterns) {
        const QRegularExpression expression(
            pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        if (!expression.isValid()) {
            continue;
        }
        const QRegularExpressionMatch match = expression.match(text);
        if (!match.hasMatch() || match.capturedStart(1) < 0) {
            continue;
        }
        QString capture = cleanedCapture(match.capturedView(1));
        if (!capture.isEmpty()) {
            return capture;
        }
    }
    return std::nullopt;
}

// Details are joined as key, space, value. A song_title of Grace becomes "song_title Grace", which
// the patterns that want = or : do not match; detailValue covers such pairs. A detail named song
// with value 3 becomes "song 3", which the last number pattern does read. Case is kept so that
// captured names come out as written; callers that look for phrases lower the text or ignore case.
QString FriendlyMessage::searchText(const EngineStructuredErrorPayload& error)
{
    QStringList parts { error.code, error.message };
    if (error.failureReason) {
        parts.append(*error.failureReason);
    }
    for (const auto& [key, value] : error.details) {
        parts.append(key);
        parts.append(value);
    }
    return parts.join(u' ');
}
