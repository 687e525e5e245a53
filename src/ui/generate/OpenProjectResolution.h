#pragma once

// Turning what a finished job recorded into the Live set to open: the set must lie inside the
// output folder the user granted, and that folder's access stays open while the desktop acts on
// the file. Everything the work needs is captured on the main thread in one snapshot, so the
// file-system work can run on a worker thread without touching screen or application state.

#include "services/CorvaluneFolderRegistry.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

// Why a project could not be resolved; thrown inside the resolution and carried by its failure.
class ProgressOpenResolveFailureReason {
public:
    enum class Kind { projectNotFound, notALS, message, lostOutputAccess, noPath, noALSInProject, outsideOutput };

    static ProgressOpenResolveFailureReason projectNotFound(QString path) { return { Kind::projectNotFound, path }; }
    static ProgressOpenResolveFailureReason notALS(QString fileName) { return { Kind::notALS, fileName }; }
    static ProgressOpenResolveFailureReason message(QString text) { return { Kind::message, text }; }
    static ProgressOpenResolveFailureReason lostOutputAccess() { return { Kind::lostOutputAccess, {} }; }
    static ProgressOpenResolveFailureReason noPath() { return { Kind::noPath, {} }; }
    static ProgressOpenResolveFailureReason noALSInProject() { return { Kind::noALSInProject, {} }; }
    static ProgressOpenResolveFailureReason outsideOutput() { return { Kind::outsideOutput, {} }; }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The path, file name or message of the first three kinds.
    [[nodiscard]] const QString& payload() const { return m_payload; }
    // The text the user sees.
    [[nodiscard]] QString userMessage() const;

    bool operator==(const ProgressOpenResolveFailureReason&) const = default;

private:
    ProgressOpenResolveFailureReason(Kind kind, QString payload)
        : m_kind(kind)
        , m_payload(std::move(payload))
    {
    }

    Kind m_kind;
    QString m_payload;
};

// The output folder while a project is being opened.
struct ProgressViewOutputFolderAccess {
    // The folder's root, standardized.
    QUrl rootURL;
    // This access started the folder's scope; whoever ends the flow stops it once.
    bool didStartAccess = false;
    // Whose scope it is (set when this access started one).
    cvl::BookmarkBackend* bookmarks = nullptr;

    bool operator==(const ProgressViewOutputFolderAccess&) const = default;

    // Stops the scope when this access started it.
    void stop() const;
};

struct ProjectOpenResolutionSnapshot {
    std::optional<QString> outputPath;
    std::optional<QString> expectedProjectName;
    CorvaluneFolderRegistry::Snapshot outputFolderSnapshot;
    std::optional<QString> fallbackOutputPath;
    // The backend of the registry the snapshot was taken from; none without a registry, whose
    // snapshot then holds no folder.
    cvl::BookmarkBackend* bookmarks = nullptr;
};

struct ProjectOpenTarget {
    QUrl projectURL;
    ProgressViewOutputFolderAccess outputFolderAccess;

    bool operator==(const ProjectOpenTarget&) const = default;
};

struct ProjectOpenFailure {
    ProgressOpenResolveFailureReason reason;
    // The output path when something exists there; only the file manager action uses it.
    std::optional<QUrl> fallbackURL;

    bool operator==(const ProjectOpenFailure&) const = default;
};

using ProjectOpenResolutionResult = std::variant<ProjectOpenTarget, ProjectOpenFailure>;

// The resolution's steps; none touches screen state, all are safe on a worker thread.
struct ProgressViewOpenHelper {
    // Where the file manager selects a project and what it opens when that fails.
    struct FileManagerRevealPlan {
        QString selectedPath;
        QString rootPath;
        QUrl fallbackFolderURL;

        bool operator==(const FileManagerRevealPlan&) const = default;
    };

    // Never throws: every failure comes back as a failure value.
    [[nodiscard]] static ProjectOpenResolutionResult resolveProjectOpenTarget(
        const ProjectOpenResolutionSnapshot& snapshot);
    [[nodiscard]] static std::optional<QUrl> existingFallbackURL(const std::optional<QString>& path);
    // Throws ProgressOpenResolveFailureReason (lostOutputAccess).
    [[nodiscard]] static ProgressViewOutputFolderAccess beginOutputFolderAccess(
        const CorvaluneFolderRegistry::Snapshot& snapshot, cvl::BookmarkBackend* bookmarks,
        const std::optional<QString>& fallbackPath);
    // Throws ProgressOpenResolveFailureReason, or a message reason for a failed folder listing.
    [[nodiscard]] static QUrl resolveProjectALS(const QString& outputPath, const std::optional<QString>& expectedName);
    [[nodiscard]] static bool isInsideOutputFolder(const QUrl& candidate, const QUrl& root);
    [[nodiscard]] static FileManagerRevealPlan revealPlan(const QUrl& projectURL);
};
