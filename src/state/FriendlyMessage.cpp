#include "state/FriendlyMessage.h"

#include "services/L10n.h"
#include "support/text/Trim.h"

#include <QHash>
#include <QRegularExpression>

#include <array>

using namespace Qt::StringLiterals;

namespace {

FriendlyMessage make(CVLMessageCardStyle style, QString title, QString body, std::optional<QString> primary,
    std::optional<QString> secondary, bool preferEngineMessage = false)
{
    return FriendlyMessage { style, std::move(title), std::move(body), preferEngineMessage, std::move(primary),
        std::move(secondary) };
}

const QString chooseFolder = u"Choose Folder"_s;
const QString continueWithoutStems = u"Continue Without Stems"_s;
const QString tryAgain = u"Try Again"_s;
const QString openDetails = u"Open Details"_s;
const QString stemsMatchBody
    = u"Corvalune couldn’t match stems automatically. You can choose a folder or continue without stems."_s;

// Kept in one list so the table reads like the wording review it came from.
struct Row {
    QStringList codes;
    FriendlyMessage message;
};

QHash<QString, FriendlyMessage> buildCodeTable()
{
    using S = CVLMessageCardStyle;
    const QString useDefaultLayout = u"Use Default Layout"_s;
    const QString chooseAnotherTemplate = u"Choose Another Template"_s;
    const QString clipWorkflowTitle = u"This template’s clip workflow isn’t supported yet"_s;
    const QString takingLongerTitle = u"Generation is taking longer than expected"_s;
    const std::array rows {
        Row { { u"ct_partial_guide_coverage"_s },
            make(S::hold, u"Some songs need a guide track first"_s,
                u"A few songs in this set don’t have a usable guide or cue audio file yet, so we stopped before "
                u"building a project where they’d be missing their section markers. Add guide or cue audio for "
                u"the listed songs, or pick a different template."_s,
                tryAgain, u"Pick a Different Template"_s, true) },
        Row { { u"empty_rig_no_structure"_s },
            make(S::hold, u"This template doesn’t have enough to rebuild"_s,
                u"We couldn’t find enough custom structure in this template to rebuild it safely, so we left it "
                u"untouched. You can build with the Corvalune default layout instead, or choose another template."_s,
                useDefaultLayout, chooseAnotherTemplate) },
        Row { { u"session_native_clip_bank_detected"_s },
            make(S::hold, clipWorkflowTitle,
                u"This template uses Session View clip banks for its cues and clicks. We can see that workflow but "
                u"can’t rebuild it yet, so we left the template as-is."_s,
                std::nullopt, chooseAnotherTemplate) },
        Row { { u"ct_session_native_arrangement_markers_unavailable"_s },
            make(S::hold, clipWorkflowTitle,
                u"This template arranges its cues as Session clips we can’t rebuild yet, so we left it as-is. Try "
                u"another template."_s,
                std::nullopt, chooseAnotherTemplate) },
        Row { { u"template_workflow_no_stem_lanes_hold"_s },
            make(S::hold, u"This template has no place for stems"_s,
                u"This template has no stem lanes, and automatic stem placement isn’t enabled in this build, so we "
                u"didn’t change anything. Pick a template with stem lanes, or use the default layout."_s,
                useDefaultLayout, chooseAnotherTemplate) },
        Row { { u"ct_native_clip_writer_missing"_s },
            make(S::hold, u"We can’t finish this template’s layout yet"_s,
                u"This template writes song structure as clips we don’t fully support yet. We stopped rather than "
                u"build a half-finished set. Try the default layout or another template."_s,
                useDefaultLayout, chooseAnotherTemplate) },
        Row { { u"song_structure_output"_s },
            make(S::question, u"How should this template show song structure?"_s,
                u"We couldn’t tell how this template normally lays out song sections. Choose one."_s, std::nullopt,
                std::nullopt) },
        Row { { u"template_workflow_no_stem_lanes"_s },
            make(S::question, u"Where should stems go in this template?"_s,
                u"This template has cue and click tracks but no stem lanes. Choose how to place your stems."_s,
                std::nullopt, std::nullopt) },
        Row { { u"plan_has_no_songs"_s },
            make(S::error, u"This plan has no songs"_s,
                u"The selected plan doesn’t contain any songs. Pick a different plan and try again."_s,
                u"Choose Different Plan"_s, std::nullopt) },
        Row { { u"invalid_request"_s, u"unhandled_exception"_s }, FriendlyMessage::genericMessage() },
        Row { { u"generation_failed"_s, u"template_generation_failed"_s },
            make(S::error, u"We hit a build error"_s,
                u"Something went wrong while building your project. You can go back, adjust, and try again without "
                u"restarting."_s,
                tryAgain, openDetails) },
        Row { { u"output_permission_error"_s },
            make(S::error, u"We can’t write to that folder"_s,
                u"Corvalune couldn’t save to your output folder. Choose a different one, or move it out of "
                u"Desktop, iCloud, or a protected location."_s,
                u"Choose Another Output Folder"_s, std::nullopt) },
        Row { { u"stems_root_invalid"_s },
            make(S::error, u"That looks like a generated project"_s,
                u"The folder you chose is a project Corvalune made. Choose the folder that contains your song "
                u"audio and try again."_s,
                chooseFolder, std::nullopt) },
        Row { { u"template_incompatible_live_version"_s },
            make(S::error, u"This template needs a different Ableton version"_s,
                u"Custom templates work with Live 10, 11, and 12. Pick a compatible template or switch your "
                u"target version."_s,
                u"Choose Template"_s, std::nullopt) },
        Row { { u"manual_generation_request_timed_out"_s, u"generation_request_timed_out"_s },
            make(S::error, takingLongerTitle,
                u"The local Corvalune engine is taking longer than expected to start this build. Corvalune did "
                u"not restart it while it was still running. Check the output folder for a partial project, "
                u"then retry or open diagnostics."_s,
                tryAgain, openDetails) },
        Row { { u"manual_generation_connection_lost"_s, u"generation_connection_lost"_s },
            make(S::error, u"The local engine connection was interrupted"_s,
                u"Corvalune lost the local helper connection during generation. If the engine is still running, "
                u"Corvalune will not restart it automatically. Check the output folder for a partial project, "
                u"then retry or open diagnostics."_s,
                tryAgain, openDetails) },
        Row { { u"local_helper_disconnect_during_generation"_s },
            make(S::error, u"Generate Failed"_s,
                u"Corvalune lost the local helper during generation. We recovered the helper, but the project may "
                u"be partially written.\n\nCheck the output folder for a partial project. Then click Generate "
                u"again."_s,
                u"Retry"_s, u"View Diagnostics"_s) },
        Row { { u"local_helper_disconnect_recovery_failed"_s },
            make(S::error, u"Generate Failed"_s,
                u"Corvalune lost the local helper during generation and could not restart it automatically.\n\n"
                u"Please click View Diagnostics and send the report, then restart Corvalune."_s,
                u"Restart Corvalune"_s, u"View Diagnostics"_s) },
        Row { { u"stream_timeout"_s },
            make(S::error, takingLongerTitle,
                u"The local Corvalune engine did not finish within the long generation window. Open diagnostics "
                u"and check the output folder before retrying."_s,
                tryAgain, openDetails) },
        Row { { u"pco_credentials_rejected"_s, u"pco_access_denied"_s, u"invalid_credentials"_s },
            make(S::error, u"Planning Center needs to reconnect"_s,
                u"Your Planning Center sign-in expired or was declined. Reconnect to keep generating."_s,
                u"Reconnect Planning Center"_s, std::nullopt) },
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
    while (start < end && isQuote(text.at(start))) {
        ++start;
    }
    while (end > start && isQuote(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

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
    return make(CVLMessageCardStyle::error, u"We hit an unexpected problem"_s,
        u"The build stopped on an unexpected error. Open Details to copy diagnostics, then try again."_s, tryAgain,
        openDetails);
}

FriendlyMessage FriendlyMessage::fromEngineError(const EngineStructuredErrorPayload& error)
{
    const QString code = error.code.toLower();
    const QString engineText = cvl::text::trimmed(QString(error.message + u' ' + error.failureReason.value_or(QString())));
    const bool engineTextUsable = !error.message.isEmpty() && !isTechnicalText(engineText);

    if (auto message = stemsFolderMessage(error)) {
        return *message;
    }
    if (auto row = codeTable(code)) {
        if (row->preferEngineMessage && engineTextUsable) {
            row->body = error.message;
            row->preferEngineMessage = false;
        }
        return *row;
    }
    if (auto message = prefixRuleMessage(code)) {
        return *message;
    }
    if (engineTextUsable) {
        return make(CVLMessageCardStyle::error, u"We couldn’t finish that"_s, error.message, std::nullopt, std::nullopt);
    }
    return genericMessage();
}

std::optional<FriendlyMessage> FriendlyMessage::stemsFolderMessage(const EngineStructuredErrorPayload& error)
{
    if (!error.selectedFolderSource()) {
        return std::nullopt;
    }
    if (isNoUsableAudioError(error)) {
        return make(CVLMessageCardStyle::error, noAudioTitle(error), stemsMatchBody, chooseFolder, continueWithoutStems);
    }
    if (isFolderReadError(error)) {
        return make(CVLMessageCardStyle::error, folderAccessTitle(error),
            u"Corvalune could not read the selected folder during generation. Choose the folder again."_s,
            chooseFolder, tryAgain);
    }
    return std::nullopt;
}

std::optional<FriendlyMessage> FriendlyMessage::codeTable(const QString& lowercasedCode)
{
    // Words of this system's own, in the user's language (looked up at each call, since the
    // language can change while the app runs).
    if (lowercasedCode == u"local_helper_port_taken"_s) {
        return make(CVLMessageCardStyle::error, L10n::string(u"progress.failure.port_taken.title"_s),
            L10n::string(u"progress.failure.port_taken.body"_s), u"Retry"_s, u"View Diagnostics"_s);
    }
    // Built on first use and never changed afterwards.
    static const QHash<QString, FriendlyMessage> table = buildCodeTable();
    const auto found = table.constFind(lowercasedCode);
    if (found == table.cend()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<FriendlyMessage> FriendlyMessage::prefixRuleMessage(const QString& code)
{
    using S = CVLMessageCardStyle;
    if (startsWithAny(code, { u"stem_", u"stems_" })
        || isAnyOf(code, { u"no_audio_files_found", u"no_usable_stems", u"song_folder_not_found" })) {
        return make(S::error, u"Choose audio for this song"_s, stemsMatchBody, chooseFolder, continueWithoutStems);
    }
    if (startsWithAny(code, { u"template_file", u"template_project", u"template_access" })
        || code == u"template_invalid_extension") {
        return make(S::error, u"We lost access to your template"_s,
            u"Corvalune couldn’t open the selected template. Choose your custom template again and retry."_s,
            u"Choose Template"_s, tryAgain);
    }
    if (code.startsWith(u"pco_request") || isAnyOf(code, { u"network_error", u"timeout", u"http_error" })) {
        return make(S::error, u"We couldn’t reach Planning Center"_s, u"Check your connection and try again."_s,
            tryAgain, std::nullopt);
    }
    if (startsWithAny(code, { u"supabase", u"auth_", u"openssl" })) {
        return make(S::error, u"We couldn’t verify your account right now"_s,
            u"Corvalune couldn’t confirm your sign-in. Sign in again, and if it keeps happening, try later."_s,
            u"Sign In Again"_s, tryAgain);
    }
    if (startsWithAny(code,
            { u"ct_tempo", u"ct_clip", u"ct_marker", u"marker_", u"guide_track_", u"locator_", u"ct_routing",
                u"ct_writer", u"ct_native", u"ct_section" })
        || code.contains(u"_xml_") || code.endsWith(u"_xml")) {
        return genericMessage();
    }
    return std::nullopt;
}

bool FriendlyMessage::isTechnicalText(QStringView text)
{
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
    return containsAny(searchText(error).toLower(),
        { u"folder_access_blocked", u"selected_folder_access_missing", u"stem_token_fatal",
            u"missing_song_override_token", u"permission", u"could not read", u"couldn't read", u"not read",
            u"access" });
}

QString FriendlyMessage::noAudioTitle(const EngineStructuredErrorPayload& error)
{
    if (auto song = songReference(error)) {
        return u"Choose audio for "_s + *song;
    }
    if (auto folder = folderReference(error)) {
        return u"Choose audio for "_s + *folder;
    }
    return u"Choose audio for the selected folder"_s;
}

QString FriendlyMessage::folderAccessTitle(const EngineStructuredErrorPayload& error)
{
    if (auto song = songReference(error)) {
        return u"Couldn't access the selected folder for "_s + *song;
    }
    if (auto folder = folderReference(error)) {
        return u"Couldn't access "_s + *folder;
    }
    return u"Couldn't access the selected folder"_s;
}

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
        return u"song "_s + *number;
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
        return u"the selected folder "_s + quoted(*folder);
    }
    return std::nullopt;
}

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
