/*
 * Opens the folders a generation needs and obtains the access tokens the engine is sent for them.
 * In the asynchronous flow preparePathAccess() opens the output and stems folders, and
 * prepareSandboxTokens() takes its result and issues tokens for the folders and for song
 * overrides. A manual set goes through prepareManualSetAccess() and then manualSongFolderToken(),
 * without waiting. Both flows keep the attempt's token record in m_folderTokens, which the
 * template request also uses and release() clears. Managers may be absent, and the coroutines
 * watch for this object being destroyed while they wait.
 */
#include "generation/GenerationFolderAccess.h"

#include "services/AdditionalStemsLibrariesManager.h"
#include "services/FileAccessAuthorizing.h"
#include "services/FolderFault.h"
#include "services/FolderAccessTokens.h"
#include "services/L10n.h"
#include "services/OutputPathAccessing.h"
#include "services/OutputPathManager.h"
#include "services/PathLogLabel.h"
#include "services/StemsPathManager.h"
#include "state/FriendlyMessage.h"
#include "templates/TemplateBookmarkManager.h"

#include "support/log/Logger.h"

#include <QDir>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

const cvl::Logger accessLog(u"GenerationFlow"_s);

// Why the output folder `path` takes no writes, as the folder tells it (read-only, not this
// user's, gone); the general sentence when the folder itself shows no fault.
QString outputWriteMessage(const QString& path)
{
    // The folder is examined when the message is made, after the token has failed, so the text
    // describes its state at that moment.
    if (const std::optional<FolderFault> fault = outputFolderFault(path)) {
        const FriendlyMessage message = FriendlyMessage::folderFaultMessage(*fault, path);
        return message.title + u"\n\n"_s + message.body;
    }
    return L10n::string(u"generate.alert.output_write_access"_s);
}

QString selectOutputFolderMessage()
{
    return L10n::string(u"generate.alert.select_output_folder"_s);
}

// The folder manager behind a seam, when it is one whose folder is prepared off the main thread.
OutputPathManager* preparedFolderManager(OutputPathAccessing* manager)
{
    // A null manager fails both casts and gives null too. For callers, null means the folder is to
    // be opened through the interface's own synchronous calls.
    if (auto* output = dynamic_cast<OutputPathManager*>(manager)) {
        return output;
    }
    if (auto* stems = dynamic_cast<StemsPathManager*>(manager)) {
        return stems->inner();
    }
    return nullptr;
}

// Gives a key for comparing paths as text, not a path to open: "/Music//Stems/" becomes
// "Music/Stems" and "/" becomes empty. Symbolic links are not resolved.
QString standardizedDirectoryPath(const QString& path)
{
    QString cleaned = QDir::cleanPath(path);
    while (cleaned.startsWith(u'/')) {
        cleaned.remove(0, 1);
    }
    while (cleaned.endsWith(u'/')) {
        cleaned.chop(1);
    }
    return cleaned;
}

} // namespace

GenerationFolderAccess::GenerationFolderAccess(Managers managers)
    : m_managers(managers)
{
}

bool GenerationFolderAccess::stemRootCoversPath(const QString& root, const QString& path)
{
    const QString trimmedRoot = standardizedDirectoryPath(root);
    const QString trimmedPath = standardizedDirectoryPath(path);
    // The root "/" has become empty by now and covers every path.
    if (trimmedRoot.isEmpty() || trimmedRoot == trimmedPath) {
        return true;
    }
    // The added slash keeps the match on whole folder names: "Music/Stems" covers
    // "Music/Stems/Song" but not "Music/Stems2".
    return trimmedPath.startsWith(trimmedRoot + u'/');
}

// Tries the narrowest grant first: the folder itself, then the fallback roots that cover it in the
// order given, then the root the file access manager offers. It either returns a token or throws
// StemOverrideAccessError, so the optional it returns is never empty.
std::optional<QString> GenerationFolderAccess::issueStemOverrideReadToken(const QString& path, const QString& context,
    FolderAccessTokens& folderTokens, const std::vector<QString>& fallbackRoots)
{
    // The log lines and the error carry this label instead of the path itself.
    const QString pathLabel = logPathLabel(path);
    auto issue = [&folderTokens](const QString& target) -> std::optional<QString> {
        auto token = FolderAccessTokens::issueToken(target, FolderAccessTokens::Access::read);
        if (token) {
            // Recorded under the folder the token was issued for, which for a fallback is the root
            // and not the song's folder.
            folderTokens.recordToken(target, *token);
        }
        return token;
    };
    if (auto token = issue(path)) {
        return token;
    }
    for (const QString& root : fallbackRoots) {
        if (!stemRootCoversPath(root, path)) {
            continue;
        }
        if (auto token = issue(root)) {
            accessLog.info(u"[file-access] using covering root token"_s)
                .field(u"context"_s, context)
                .field(u"path_label"_s, pathLabel)
                .field(u"root_label"_s, logPathLabel(root));
            return token;
        }
    }
    if (FileAccessAuthorizing* files = m_managers.fileAccessManager) {
        if (const auto broadRoot = files->ensureAccess(path)) {
            accessLog.info(u"[file-access] broad root covers stem path"_s)
                .field(u"context"_s, context)
                .field(u"path_label"_s, pathLabel)
                .field(u"root_label"_s, logPathLabel(*broadRoot));
            // The manager has just been asked for access, so the song's own folder gets a second
            // try before the wider root is used.
            if (auto token = issue(path)) {
                return token;
            }
            if (auto token = issue(*broadRoot)) {
                return token;
            }
        }
    }
    accessLog.error(u"[file-access] read token unavailable"_s)
        .field(u"context"_s, context)
        .field(u"path_label"_s, pathLabel);
    throw StemOverrideAccessError(context, pathLabel);
}

// Follows the same order as the synchronous version and also throws when nothing works. The
// arguments are copies, and the token record is shared, because they must last across the waits.
QCoro::Task<std::optional<QString>> GenerationFolderAccess::issueStemOverrideReadTokenAsync(
    QString path, QString context, std::shared_ptr<FolderAccessTokens> folderTokens, std::vector<QString> fallbackRoots)
{
    QPointer<GenerationFolderAccess> self(this);
    const QString pathLabel = logPathLabel(path);
    if (auto token = co_await folderTokens->issueAndRecordToken(path, FolderAccessTokens::Access::read)) {
        co_return token;
    }
    for (const QString& root : fallbackRoots) {
        if (!stemRootCoversPath(root, path)) {
            continue;
        }
        if (auto token = co_await folderTokens->issueAndRecordToken(root, FolderAccessTokens::Access::read)) {
            accessLog.info(u"[file-access] using covering root token"_s)
                .field(u"context"_s, context)
                .field(u"path_label"_s, pathLabel)
                .field(u"root_label"_s, logPathLabel(root));
            co_return token;
        }
    }
    // Up to here only arguments, locals and a path comparison were used. The next step reads the
    // managers, so it must not start once this object is gone.
    if (!self) {
        throw StemOverrideAccessError(context, pathLabel);
    }
    if (auto token = co_await issueBroadRootReadToken(path, context, folderTokens)) {
        co_return token;
    }
    accessLog.error(u"[file-access] read token unavailable"_s)
        .field(u"context"_s, context)
        .field(u"path_label"_s, pathLabel);
    throw StemOverrideAccessError(context, pathLabel);
}

// Adds a read token to each song that names its own stems folder and has none yet, leaving order
// and length of the list unchanged. A folder that cannot be granted throws out of here, so no
// partly filled list is returned.
QCoro::Task<std::optional<std::vector<PCOSongOverride>>> GenerationFolderAccess::attachPCOStemOverrideTokens(
    std::optional<std::vector<PCOSongOverride>> overrides, std::shared_ptr<FolderAccessTokens> folderTokens,
    std::vector<QString> fallbackRoots)
{
    if (!overrides) {
        co_return std::nullopt;
    }
    // The lists are small; building them inline costs less than a hop to another thread.
    std::vector<std::pair<std::size_t, QString>> requests;
    for (std::size_t i = 0; i < overrides->size(); ++i) {
        const PCOSongOverride& song = (*overrides)[i];
        const bool hasFolder = song.stemOverride && !song.stemOverride->trimmed().isEmpty();
        const bool hasToken = song.stemOverrideSandboxToken && !song.stemOverrideSandboxToken->trimmed().isEmpty();
        // A blank folder counts as no override, and a token already present is kept rather than
        // issued again.
        if (hasFolder && !hasToken) {
            requests.emplace_back(i, *song.stemOverride);
        }
    }
    if (requests.empty()) {
        co_return overrides;
    }
    // Keyed by position and not by path, so two songs that share a folder each get their own
    // entry.
    std::map<std::size_t, QString> tokens;
    for (const auto& [offset, path] : requests) {
        auto token
            = co_await issueStemOverrideReadTokenAsync(path, u"pco_song_override"_s, folderTokens, fallbackRoots);
        if (token) {
            tokens[offset] = *token;
        }
    }
    std::vector<PCOSongOverride> result;
    result.reserve(overrides->size());
    for (std::size_t i = 0; i < overrides->size(); ++i) {
        const PCOSongOverride& song = (*overrides)[i];
        const auto token = tokens.find(i);
        if (token == tokens.end()) {
            result.push_back(song);
            continue;
        }
        // Rebuilt without the Planning Center identifiers: the engine reads this song from its folder.
        PCOSongOverride rebuilt;
        // Fields not copied here keep their defaults. A new field of PCOSongOverride that the
        // engine needs for such songs must be added to this list.
        rebuilt.title = song.title;
        rebuilt.originalKey = song.originalKey;
        rebuilt.index = song.index;
        rebuilt.stemOverride = song.stemOverride;
        rebuilt.keyOverride = song.keyOverride;
        rebuilt.bpmOverride = song.bpmOverride;
        rebuilt.timeSignatureOverride = song.timeSignatureOverride;
        // The folder is given both as the override and as the song's source, and the token below
        // goes with it.
        rebuilt.sourcePath = song.stemOverride;
        rebuilt.stemOverrideSandboxToken = token->second;
        result.push_back(std::move(rebuilt));
    }
    co_return result;
}

// Opens the folder behind `manager` and gives its path, or nothing when there is no manager or it
// cannot be opened. After the wait it uses only locals, so it does not depend on this object still
// existing.
QCoro::Task<std::optional<QString>> GenerationFolderAccess::resolveAccessiblePath(OutputPathAccessing* manager)
{
    if (!manager) {
        co_return std::nullopt;
    }
    if (OutputPathManager* folders = preparedFolderManager(manager)) {
        // The manager may be destroyed while the folder is prepared. The result is handed back to
        // it only if it still exists, since adopting is its own second step.
        QPointer<OutputPathManager> guard(folders);
        auto prepared = co_await folders->prepareFolderAccess();
        if (!prepared || !guard) {
            co_return std::nullopt;
        }
        co_return guard->adoptPreparedAccess(std::move(*prepared));
    }
    co_return manager->beginAccess();
}

bool GenerationFolderAccess::searchLocationStored() const
{
    // Goes into FileAccessRequiredError to tell whether a search location was already stored;
    // without a file access manager the answer is no.
    return m_managers.fileAccessManager && m_managers.fileAccessManager->hasStoredAccess();
}

// Opens the output folder first, then the stems folder, then the additional libraries. A missing
// output or stems folder throws; the libraries are optional and only add roots.
QCoro::Task<GenerationPathAccess> GenerationFolderAccess::preparePathAccess(bool includeStems, bool skipStemsPath)
{
    QPointer<GenerationFolderAccess> self(this);
    const auto outputPath = co_await resolveAccessiblePath(m_managers.outputPathManager);
    // When this object is gone the error carries no folder fault, because the folder was not what
    // failed. The check comes before the result is judged and before any member is read again.
    if (!self) {
        throw GenerationStartError(selectOutputFolderMessage());
    }
    if (!outputPath) {
        throw GenerationStartError(selectOutputFolderMessage(), GenerationStartError::Fault::outputFolder);
    }
    GenerationPathAccess access;
    access.outputPath = *outputPath;
    // Without stems the result holds the output path alone, and the list of read roots stays
    // empty.
    if (!includeStems || !m_managers.stemsPathManager || skipStemsPath) {
        co_return access;
    }
    const auto stemsPath = co_await resolveAccessiblePath(m_managers.stemsPathManager);
    if (!self) {
        throw GenerationStartError(selectOutputFolderMessage());
    }
    if (!stemsPath) {
        // The caller gets an exception instead of a result, so the output access opened above is
        // ended here.
        if (m_managers.outputPathManager) {
            m_managers.outputPathManager->endAccess();
        }
        throw FileAccessRequiredError(searchLocationStored());
    }
    QStringList additional;
    if (AdditionalStemsLibrariesManager* libraries = m_managers.additionalLibrariesManager) {
        QPointer<AdditionalStemsLibrariesManager> guard(libraries);
        auto prepared = co_await libraries->prepareAccesses();
        // If the libraries' manager went away during the wait, the generation goes on with the
        // main stems folder alone. From here on only locals are used, so this object needs no
        // further check.
        if (guard) {
            additional = guard->adoptPreparedAccesses(std::move(prepared));
        }
    }
    access.stemsPath = *stemsPath;
    access.additionalPaths.assign(additional.cbegin(), additional.cend());
    // The main stems folder comes first, which also makes it the first fallback root tried for
    // song overrides.
    access.activeStemReadRoots.push_back(*stemsPath);
    access.activeStemReadRoots.insert(
        access.activeStemReadRoots.end(), access.additionalPaths.begin(), access.additionalPaths.end());
    // The separate root list is filled only when there is more than one root: a stems folder with
    // two libraries gives three entries, a stems folder alone leaves it unset.
    if (access.activeStemReadRoots.size() >= 2) {
        access.stemsRoots = access.activeStemReadRoots;
    }
    co_return access;
}

// Unlike the song override version, this gives nothing on failure instead of throwing, so that the
// caller can raise the error that fits the folder.
QCoro::Task<std::optional<QString>> GenerationFolderAccess::issueStemReadToken(
    QString path, QString context, std::shared_ptr<FolderAccessTokens> folderTokens)
{
    QPointer<GenerationFolderAccess> self(this);
    if (auto token = co_await folderTokens->issueAndRecordToken(path, FolderAccessTokens::Access::read)) {
        co_return token;
    }
    // The wider root needs the managers, so that attempt is skipped when this object is gone; the
    // failure is still logged below.
    if (self) {
        if (auto token = co_await issueBroadRootReadToken(path, context, folderTokens)) {
            co_return token;
        }
    }
    accessLog.error(u"[file-access] read token unavailable"_s)
        .field(u"context"_s, context)
        .field(u"path_label"_s, logPathLabel(path));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> GenerationFolderAccess::issueBroadRootReadToken(
    QString path, QString context, std::shared_ptr<FolderAccessTokens> folderTokens)
{
    // The managers are read before the first wait. After it only arguments and locals are used, so
    // the rest can finish even if this object is destroyed meanwhile.
    FileAccessAuthorizing* files = m_managers.fileAccessManager;
    const std::optional<QString> broadRoot = files ? files->ensureAccess(path) : std::nullopt;
    if (!broadRoot) {
        co_return std::nullopt;
    }
    accessLog.info(u"[file-access] broad root covers stem path"_s)
        .field(u"context"_s, context)
        .field(u"path_label"_s, logPathLabel(path))
        .field(u"root_label"_s, logPathLabel(*broadRoot));
    if (auto token = co_await folderTokens->issueAndRecordToken(path, FolderAccessTokens::Access::read)) {
        co_return token;
    }
    // The wider root is the last resort. The caller cannot tell from the token alone which of the
    // two folders it was issued for.
    co_return co_await folderTokens->issueAndRecordToken(*broadRoot, FolderAccessTokens::Access::read);
}

// All or nothing: the first root without a token ends the loop with an empty result. An empty list
// of roots succeeds with an empty map.
QCoro::Task<std::optional<std::map<QString, QString>>> GenerationFolderAccess::issueStemRootTokens(
    std::vector<QString> roots, std::shared_ptr<FolderAccessTokens> folderTokens)
{
    std::map<QString, QString> tokens;
    for (const QString& root : roots) {
        const auto token = co_await issueStemReadToken(root, u"stems_root"_s, folderTokens);
        if (!token) {
            co_return std::nullopt;
        }
        tokens[root] = *token;
    }
    co_return tokens;
}

// Turns the opened folders into tokens: output with write access, then the stems folder and
// libraries for reading, then the songs' own folders. `pathAccess` is expected to come from
// preparePathAccess(). A failure at any step throws, and no partial set of tokens is returned.
QCoro::Task<GenerationSandboxTokens> GenerationFolderAccess::prepareSandboxTokens(
    std::shared_ptr<FolderAccessTokens> folderTokens, GenerationPathAccess pathAccess,
    std::optional<std::vector<PCOSongOverride>> songOverrides)
{
    // Kept so that release() can clear the tokens of this attempt and the template request can add
    // its own to the same record.
    m_folderTokens = folderTokens;
    QPointer<GenerationFolderAccess> self(this);
    GenerationSandboxTokens tokens;
    std::optional<QString> outputToken;
    OutputPathAccessing* output = m_managers.outputPathManager;
    // A manager whose folder was prepared off the main thread gets its token by waiting on the
    // record; another kind issues it directly. With no manager the token stays empty and the check
    // below throws.
    if (preparedFolderManager(output)) {
        outputToken
            = co_await folderTokens->issueAndRecordToken(pathAccess.outputPath, FolderAccessTokens::Access::readWrite);
    } else if (output) {
        outputToken = output->readWriteSandboxToken(*folderTokens);
    }
    if (!outputToken || !self) {
        throw GenerationStartError(
            outputWriteMessage(pathAccess.outputPath), GenerationStartError::Fault::outputFolder);
    }
    tokens.outputPathSandboxToken = *outputToken;
    if (pathAccess.stemsPath) {
        const auto stemsToken
            = co_await issueStemReadToken(*pathAccess.stemsPath, u"primary_stems_path"_s, folderTokens);
        if (!stemsToken || !self) {
            // The short circuit matters: searchLocationStored() reads a member and must not be
            // called once this object is gone.
            throw FileAccessRequiredError(self && searchLocationStored());
        }
        tokens.stemsSandboxToken = *stemsToken;
        // The map starts with the main folder and is stored even when there are no libraries, so
        // it then has exactly one entry.
        std::map<QString, QString> roots { { *pathAccess.stemsPath, *stemsToken } };
        if (!pathAccess.additionalPaths.empty()) {
            const auto additional = co_await issueStemRootTokens(pathAccess.additionalPaths, folderTokens);
            if (!additional || !self) {
                throw FileAccessRequiredError(self && searchLocationStored());
            }
            for (const auto& [path, token] : *additional) {
                roots.emplace(path, token); // a path already there keeps its token
            }
        }
        tokens.stemsRootsSandboxTokens = std::move(roots);
    }
    // Done last because the song folders can fall back on the stems roots opened earlier.
    tokens.songs
        = co_await attachPCOStemOverrideTokens(std::move(songOverrides), folderTokens, pathAccess.activeStemReadRoots);
    co_return tokens;
}

// The manual counterpart of the two steps above, without waiting and with the error returned
// instead of thrown. An error return does not end access already begun; release() does that.
std::variant<GenerationFolderAccess::ManualSetAccess, GenerationStartError>
GenerationFolderAccess::prepareManualSetAccess(const std::optional<QString>& stemsPath, std::size_t stemsRootCount)
{
    // A new record for each attempt, which later calls to manualSongFolderToken() and
    // makeTemplateRequestContext() then use.
    m_folderTokens = std::make_shared<FolderAccessTokens>();
    FolderAccessTokens& folderTokens = *m_folderTokens;
    OutputPathAccessing* output = m_managers.outputPathManager;
    // Without a manager there is no folder, so the check below also guarantees that `output` can
    // be used for the token.
    const auto outputDir = output ? output->beginAccess() : std::nullopt;
    if (!outputDir) {
        return GenerationStartError(selectOutputFolderMessage(), GenerationStartError::Fault::outputFolder);
    }
    const auto outputToken = output->readWriteSandboxToken(folderTokens);
    if (!outputToken) {
        return GenerationStartError(outputWriteMessage(*outputDir), GenerationStartError::Fault::outputFolder);
    }
    ManualSetAccess access { *outputDir, *outputToken, {}, std::nullopt, std::nullopt };
    // A set without stems needs only the output folder; the stems tokens stay unset and the read
    // roots empty.
    if (!stemsPath || !m_managers.stemsPathManager) {
        return access;
    }
    // Opens the stored stems library; the request names the set's own stems folder.
    m_managers.stemsPathManager->beginAccess();
    access.readRoots.push_back(*stemsPath);
    access.stemsDirSandboxToken = m_managers.stemsPathManager->readSandboxToken(folderTokens);
    if (!access.stemsDirSandboxToken) {
        return GenerationStartError(L10n::string(u"generate.alert.stems_read_access"_s));
    }
    std::map<QString, QString> tokens { { *stemsPath, *access.stemsDirSandboxToken } };
    // The count includes the main stems folder, so one root means there are no libraries to issue
    // tokens for.
    if (stemsRootCount >= 2) {
        std::optional<QMap<QString, QString>> libraries;
        if (m_managers.additionalLibrariesManager) {
            libraries = m_managers.additionalLibrariesManager->issueReadTokens(folderTokens);
        }
        // Once several roots are requested, a missing libraries manager and a failed token both
        // end the attempt, rather than leaving out some of the roots.
        if (!libraries) {
            return GenerationStartError(L10n::string(u"generate.alert.library_read_access"_s));
        }
        for (auto it = libraries->cbegin(); it != libraries->cend(); ++it) {
            access.readRoots.push_back(it.key());
            tokens.emplace(it.key(), it.value()); // a path already there keeps its token
        }
    }
    access.stemsRootsSandboxTokens = std::move(tokens);
    return access;
}

// Needs m_folderTokens to be set, which prepareManualSetAccess() does; its read roots are meant as
// the fallbacks here. Only the access error is turned into an empty result; other exceptions pass
// through.
std::optional<QString> GenerationFolderAccess::manualSongFolderToken(
    const QString& path, const std::vector<QString>& readRoots)
{
    const QString context = u"manual_song_override"_s;
    try {
        return issueStemOverrideReadToken(path, context, *m_folderTokens, readRoots);
    } catch (const StemOverrideAccessError& error) {
        // The song is sent without it; the engine reports the song if it cannot read it.
        accessLog.error(u"[file-access] continuing without optional stem override token"_s)
            .field(u"context"_s, context)
            .field(u"path_label"_s, logPathLabel(path))
            .field(u"error"_s, error.debugDescription());
        return std::nullopt;
    }
}

// Null stands for the bundled layout, whether there is no template manager or the selection is not
// a custom one. The request context and the submitted identifier both ask here, so they agree on
// which template is used.
const TemplateSelectionState* GenerationFolderAccess::chosenCustomTemplate() const
{
    // The template the card shows is the one built with, whatever its check last said (still being
    // checked, or a warning from an earlier build for another Live version): a template the engine
    // cannot use ends the build saying why, never as a set quietly built on the bundled layout.
    if (m_managers.templateBookmarkManager == nullptr) {
        return nullptr;
    }
    const TemplateSelectionState& selection = m_managers.templateBookmarkManager->selection();
    return selection.isCustom() ? &selection : nullptr;
}

TemplateRequestContext GenerationFolderAccess::makeTemplateRequestContext() const
{
    if (chosenCustomTemplate() == nullptr) {
        return TemplateRequestContext { u"bundled_default"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt };
    }
    // Read tokens for the Live set and for its folder (its own samples are found from there),
    // recorded in the attempt's token record so that its release forgets them. Without one the request
    // still names the template: the engine then reports the template it cannot open, rather than
    // the choice being dropped for the bundled layout.
    FolderAccessTokens standalone;
    // Before any attempt has set a record, a local one takes its place and ends with this call, so
    // release() does not see those tokens.
    FolderAccessTokens& folderTokens = m_folderTokens ? *m_folderTokens : standalone;
    TemplateRequestContext context;
    context.templateStrategy = u"matched_deep_merge"_s;
    // The manager needs no check here: chosenCustomTemplate() gives a selection only when there is
    // one.
    context.selectedALSSandboxToken = m_managers.templateBookmarkManager->issueSandboxTokenForSelectedALS(folderTokens);
    // Resolving the bookmarks may have found the template where it was moved to.
    const TemplateSelectionState& selection = m_managers.templateBookmarkManager->selection();
    context.selectedALSPath = selection.templateALSPath;
    context.customTemplateProjectDir = selection.templateProjectDir;
    if (selection.templateProjectDir) {
        // A failed token leaves the field unset while the project folder is still named in the
        // request.
        context.templateProjectDirSandboxToken
            = FolderAccessTokens::issueToken(*selection.templateProjectDir, FolderAccessTokens::Access::read);
        if (context.templateProjectDirSandboxToken) {
            folderTokens.recordToken(*selection.templateProjectDir, *context.templateProjectDirSandboxToken);
        }
    }
    return context;
}

// Gives no identifier for the bundled layout, matching the empty template fields of the request
// context.
std::optional<QString> GenerationFolderAccess::customTemplateIDForSubmission() const
{
    const TemplateSelectionState* selection = chosenCustomTemplate();
    if (selection == nullptr) {
        return std::nullopt;
    }
    return TemplateBookmarkManager::templateIdentifier(*selection);
}

// Ends the access of every manager that is present and clears the issued tokens. Call it when the
// attempt no longer needs its folders, since it covers both the asynchronous and the manual flow.
void GenerationFolderAccess::release()
{
    if (m_managers.outputPathManager) {
        m_managers.outputPathManager->endAccess();
    }
    if (m_managers.stemsPathManager) {
        m_managers.stemsPathManager->endAccess();
    }
    if (m_managers.additionalLibrariesManager) {
        m_managers.additionalLibrariesManager->stopAccessingAll();
    }
    if (m_managers.fileAccessManager) {
        m_managers.fileAccessManager->stopAccess();
    }
    if (m_managers.templateBookmarkManager) {
        m_managers.templateBookmarkManager->stopAccessingTemplate();
    }
    if (m_folderTokens) {
        // The record is shared, so anyone else who holds it sees it cleared too. The pointer
        // itself stays set until the next attempt replaces it.
        m_folderTokens->clearIssuedTokens();
    }
}
