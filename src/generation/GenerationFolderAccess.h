#pragma once

// The folders a generation attempt holds open and the sandbox tokens the engine helper gets for
// them: the output folder, the stems library and the additional libraries, and each song's own
// stem folder. One attempt at a time: each start installs a fresh token record, and `release` ends every
// access and forgets the record's tokens (harmless when nothing is held). Full paths never reach
// the log; their last component does.

#include "generation/GenerationPathAccess.h"
#include "generation/GenerationRecords.h"

#include "protocol/PCOSongOverride.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class AdditionalStemsLibrariesManager;
class FileAccessAuthorizing;
class OutputPathAccessing;
class FolderAccessTokens;
class TemplateBookmarkManager;
struct TemplateSelectionState;

class GenerationFolderAccess : public QObject {
public:
    // The folder managers (not owned; they outlive this). Only the output folder's is required.
    struct Managers {
        OutputPathAccessing* outputPathManager = nullptr;
        OutputPathAccessing* stemsPathManager = nullptr;
        FileAccessAuthorizing* fileAccessManager = nullptr;
        AdditionalStemsLibrariesManager* additionalLibrariesManager = nullptr;
        TemplateBookmarkManager* templateBookmarkManager = nullptr;
    };

    // What a hand-entered set's start holds once its folders are open and tokenised.
    struct ManualSetAccess {
        QString outputDir;
        QString outputDirSandboxToken;
        // The stems library followed by the additional libraries; a song's folder may be read
        // through the token of one of them.
        std::vector<QString> readRoots;
        std::optional<QString> stemsDirSandboxToken;
        std::optional<std::map<QString, QString>> stemsRootsSandboxTokens;
    };

    explicit GenerationFolderAccess(Managers managers);

    // ---- A plan start (the generate screen calls these one by one) ----
    // Throws GenerationStartError or FileAccessRequiredError; on failure nothing is left open.
    QCoro::Task<GenerationPathAccess> preparePathAccess(bool includeStems, bool skipStemsPath);
    // Installs `folderTokens` as the attempt's token record and issues the tokens through it. Throws
    // GenerationStartError, FileAccessRequiredError or StemOverrideAccessError; the accesses stay
    // held for the caller's release.
    QCoro::Task<GenerationSandboxTokens> prepareSandboxTokens(std::shared_ptr<FolderAccessTokens> folderTokens,
        GenerationPathAccess pathAccess, std::optional<std::vector<PCOSongOverride>> songOverrides);
    // The template part of a request: the custom template the card shows, whatever its check says,
    // with read tokens for its Live set and folder; else the bundled layout. Never throws.
    [[nodiscard]] TemplateRequestContext makeTemplateRequestContext() const;
    // The chosen custom template's identifier (its Live set's name), under the same condition.
    [[nodiscard]] std::optional<QString> customTemplateIDForSubmission() const;

    // ---- A hand-entered set's start (synchronous, on a fresh token record) ----
    // The open folders and their tokens, or the message for the user when one could not be had
    // (the caller releases). `stemsRootCount`: how many roots the set searches; with two or more
    // the additional libraries are tokenised too.
    // A refusal carries its message and what it lies in (an output folder is mended by choosing another).
    std::variant<ManualSetAccess, GenerationStartError> prepareManualSetAccess(
        const std::optional<QString>& stemsPath, std::size_t stemsRootCount);
    // A song's own folder's token in the current token record; none (logged) when it cannot be had.
    std::optional<QString> manualSongFolderToken(const QString& path, const std::vector<QString>& readRoots);

    // ---- Tokens for one stem folder ----
    // Its own token, else a covering root's, else through the broad search location. Throws
    // StemOverrideAccessError when none can be had.
    std::optional<QString> issueStemOverrideReadToken(const QString& path, const QString& context,
        FolderAccessTokens& folderTokens, const std::vector<QString>& fallbackRoots);
    QCoro::Task<std::optional<std::vector<PCOSongOverride>>> attachPCOStemOverrideTokens(
        std::optional<std::vector<PCOSongOverride>> overrides, std::shared_ptr<FolderAccessTokens> folderTokens,
        std::vector<QString> fallbackRoots);
    [[nodiscard]] static bool stemRootCoversPath(const QString& root, const QString& path);

    // Ends every access of the attempt and forgets its tokens.
    void release();

private:
    QCoro::Task<std::optional<QString>> resolveAccessiblePath(OutputPathAccessing* manager);
    QCoro::Task<std::optional<QString>> issueStemReadToken(
        QString path, QString context, std::shared_ptr<FolderAccessTokens> folderTokens);
    // The last resort for a stem path's read token: the broad search location, when it covers the
    // path, for the path itself or else for the location. Logs nothing when it has no answer.
    QCoro::Task<std::optional<QString>> issueBroadRootReadToken(
        QString path, QString context, std::shared_ptr<FolderAccessTokens> folderTokens);
    QCoro::Task<std::optional<std::map<QString, QString>>> issueStemRootTokens(
        std::vector<QString> roots, std::shared_ptr<FolderAccessTokens> folderTokens);
    QCoro::Task<std::optional<QString>> issueStemOverrideReadTokenAsync(QString path, QString context,
        std::shared_ptr<FolderAccessTokens> folderTokens, std::vector<QString> fallbackRoots);
    [[nodiscard]] bool searchLocationStored() const;
    // The custom template the user chose, whatever its check says, or nullptr (the bundled layout).
    [[nodiscard]] const TemplateSelectionState* chosenCustomTemplate() const;

    Managers m_managers;
    // Installed fresh by each generation start; its tokens are cleared by `release`.
    std::shared_ptr<FolderAccessTokens> m_folderTokens;
};
