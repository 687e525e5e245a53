#pragma once

// The user's choice of Ableton Live template: the built-in default or a custom template, a project
// folder holding exactly one Live set. The choice is kept as two bookmarks and a mode in the user
// defaults so that it survives a restart, published as a `TemplateSelectionState`, and the template
// preflight cache is kept warm for the chosen Live set. When the engine is to open the Live set, the
// bookmarks are resolved and a read sandbox token is issued for it.
//
// One instance lives on the main thread for the whole process. Selection operations may overlap:
// each publishes its result when it ends, and the user defaults are written at that same moment, in
// the same order, so the stored and the published choice never disagree.

#include "protocol/templates/TemplateSelectionState.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CTPreflightCache;
class DialogService;
class FolderAccessTokens;

namespace cvl {
class BookmarkBackend;
class UserDefaults;
}

// A custom template whose bookmarks have been made and which is about to be stored.
struct TemplateBookmarkStagedSelection {
    QUrl projectURL;
    QUrl alsURL;
    QByteArray projectBookmark;
    QByteArray alsBookmark;

    bool operator==(const TemplateBookmarkStagedSelection&) const = default;
};

class TemplateBookmarkManager final : public QObject {
    Q_OBJECT
    // True while at least one selection operation runs.
    Q_PROPERTY(bool isPreparingSelection READ isPreparingSelection NOTIFY isPreparingSelectionChanged)

public:
    class SelectionError : public std::exception {
    public:
        enum class Case {
            noAlsFound,
            multipleAlsFound,
            invalidExtension,
            missingProjectDirectory,
            bookmarkResolutionFailed,
            accessDenied,
            noCustomTemplateSelected,
        };

        static SelectionError noAlsFound(QUrl projectURL);
        static SelectionError multipleAlsFound(QUrl projectURL, std::vector<QUrl> alsCandidates);
        explicit SelectionError(Case errorCase);

        [[nodiscard]] Case errorCase() const { return m_case; }
        [[nodiscard]] const QUrl& projectURL() const { return m_projectURL; }
        // Sorted as the file browser shows them.
        [[nodiscard]] const std::vector<QUrl>& alsCandidates() const { return m_alsCandidates; }
        // Looked up when asked, so it follows the current language.
        [[nodiscard]] QString localizedDescription() const;
        [[nodiscard]] const char* what() const noexcept override;

    private:
        Case m_case;
        QUrl m_projectURL;
        std::vector<QUrl> m_alsCandidates;
        mutable std::string m_what;
    };

    // The folder of a chosen template could not be listed (it is gone or unreadable).
    class ListingError : public std::exception {
    public:
        explicit ListingError(QString description);
        [[nodiscard]] const QString& localizedDescription() const { return m_description; }
        [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    private:
        QString m_description;
        std::string m_what;
    };

    struct ActivatedTemplate {
        QString alsPath;
        QString projectPath;
        QString displayName;

        bool operator==(const ActivatedTemplate&) const = default;
    };

    static const QString kModeKey; // "templateSelectionMode"
    static const QString kALSBookmarkKey; // "templateALSBookmark"
    static const QString kProjectBookmarkKey; // "templateProjectBookmark"

    // Restores the stored choice at once. The choice is kept in `defaults`; its bookmarks are
    // made, resolved and opened through `bookmarks`; the folder is picked through `dialogs`. All
    // must outlive this object.
    TemplateBookmarkManager(cvl::UserDefaults& defaults, cvl::BookmarkBackend& bookmarks, DialogService& dialogs,
        CTPreflightCache* preflightCache = nullptr, QObject* parent = nullptr);
    // Frees its state only: scopes held open stay as they are.
    ~TemplateBookmarkManager() override;

    [[nodiscard]] const TemplateSelectionState& selection() const { return m_selection; }
    [[nodiscard]] bool isPreparingSelection() const { return m_selectionPreparationCount > 0; }
    [[nodiscard]] qint64 selectionPreparationCount() const { return m_selectionPreparationCount; }
    [[nodiscard]] const std::optional<QUrl>& accessedALSURL() const { return m_accessedALSURL; }
    [[nodiscard]] const std::optional<QUrl>& accessedProjectURL() const { return m_accessedProjectURL; }

    // Links the cache (weakly) and prewarms it for a custom selection.
    void attachPreflightCache(CTPreflightCache* cache);
    // Checks the selected Live set again when its last check failed for want of the engine or the
    // user's sign-in (the app calls it once the user signs in or the engine is ready); the
    // selection shows its check as pending until the new answer comes. Otherwise does nothing.
    void recheckAfterEngineAccess();

    void selectDefaultTemplate();
    // The user's own template stays stored while the built-in one is chosen: its Live set's file
    // name, or "" when none is stored or it is gone. Read without touching the stored choice.
    [[nodiscard]] QString storedTemplateName() const;
    // Chooses the stored template again, as a restart would restore it; false, with nothing
    // changed, when there is none or it can no longer be found.
    bool selectStoredTemplate();
    // Shows the folder panel; the new selection, or none when the user cancelled. Throws the
    // errors of `selectTemplateFolder`.
    QCoro::Task<std::optional<TemplateSelectionState>> chooseTemplateFolder();
    // The folder must hold exactly one Live set (hidden files and sub-folders do not count).
    QCoro::Task<TemplateSelectionState> selectTemplateFolder(QUrl folderURL);
    // Bookmarks, stores and publishes a custom template. Throws SelectionError, or the bookmark
    // layer's error when a bookmark cannot be made (nothing is stored then).
    QCoro::Task<TemplateSelectionState> stageSelection(QUrl projectURL, QUrl alsURL);
    // Records a validation outcome on a custom selection; nothing for the default template. A
    // pending outcome lasts only while the preflight cache checks the selected Live set: it takes
    // the check's end (pass, or warn with its message) as soon as the cache has one, and is
    // cleared when the cache holds no check for the set.
    void recordValidation(std::optional<TemplateValidationState> state, std::optional<QString> summary);
    void stopAccessingTemplate();
    // A read token for the selected Live set (recorded in `folderTokens`), or none. Leaves no scope
    // open.
    std::optional<QString> issueSandboxTokenForSelectedALS(FolderAccessTokens& folderTokens);

    // The preflight cache's sandbox-token provider: ignores the path, holds this manager weakly and
    // asks it for a token on a fresh `FolderAccessTokens`.
    [[nodiscard]] std::function<std::optional<QString>(const QString&)> sandboxTokenProvider();

    // The Live set's file name without its extension, else the display name.
    [[nodiscard]] static QString templateIdentifier(const TemplateSelectionState& selection);
    // Direct entries of the folder whose extension is "als" in any case, hidden ones skipped,
    // sorted as the file browser shows them. Throws ListingError. Any thread.
    [[nodiscard]] static std::vector<QUrl> listLiveSets(const QUrl& folderURL);

Q_SIGNALS:
    void selectionChanged();
    void isPreparingSelectionChanged();

private:
    class PreparationGuard;

    // Makes the bookmark data of the URL; logs and rethrows the bookmark layer's error. Any thread.
    static QByteArray makeBookmark(const QUrl& url, cvl::BookmarkBackend& bookmarks);
    static TemplateBookmarkStagedSelection makeStagedSelection(
        const QUrl& projectURL, const QUrl& alsURL, cvl::BookmarkBackend& bookmarks);
    [[nodiscard]] cvl::BookmarkBackend& bookmarks() const { return m_bookmarks; }
    void storeSelectionDefaults(const TemplateBookmarkStagedSelection& staged);
    TemplateSelectionState commitStagedSelection(const TemplateBookmarkStagedSelection& staged);
    void restoreSelection();
    QUrl resolveStoredBookmark(const QString& key);
    ActivatedTemplate activateSelectedTemplate();

    void beginPreparation();
    void endPreparation();
    void publish(TemplateSelectionState selection);
    void followPreflightCache();
    void settlePendingValidation();

    cvl::UserDefaults& m_defaults;
    cvl::BookmarkBackend& m_bookmarks;
    DialogService& m_dialogs;
    TemplateSelectionState m_selection;
    std::optional<QUrl> m_accessedALSURL;
    std::optional<QUrl> m_accessedProjectURL;
    qint64 m_selectionPreparationCount = 0;
    QPointer<CTPreflightCache> m_preflightCache;
    QMetaObject::Connection m_preflightWatch;
};
