#pragma once

// Pickers of the playback screens: the user picks one folder or one file, the pick is remembered
// as a bookmark under a user-defaults key that the caller names, and its scope is opened for the
// rest of the process (at most once per path; these scopes are never stopped). The caller hands in
// the defaults and the bookmark backend that do both. Neither reports a
// failure: a bookmark that cannot be made or a refused scope is silent, and the path is still
// returned. Main thread only.

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class DialogService;

namespace cvl {
class BookmarkBackend;
class UserDefaults;
} // namespace cvl

// Where a pick is remembered (`defaults`) and through what its bookmark is made and its scope
// opened (`bookmarks`); both must outlive the pick.
struct SecurityScopedPickerStores {
    cvl::UserDefaults& defaults;
    cvl::BookmarkBackend& bookmarks;
};

// The picked folder's path, or none when the user cancels. `startingPath` may start with "~". The
// panel is shown through `dialogs`, which must outlive the pick.
QCoro::Task<std::optional<QString>> pickSecurityScopedFolder(SecurityScopedPickerStores stores,
                                                            DialogService& dialogs,
                                                            std::optional<QString> startingPath,
                                                            std::optional<QString> bookmarkKey);

// The picked file's path, or none. Only files with one of `allowedExtensions` can be picked (any
// file when the list is empty); the panel opens in the folder that holds `startingPath`.
QCoro::Task<std::optional<QString>> pickSecurityScopedFile(SecurityScopedPickerStores stores,
                                                          DialogService& dialogs,
                                                          QStringList allowedExtensions,
                                                          std::optional<QString> startingPath,
                                                          std::optional<QString> bookmarkKey);

// The paths whose scope a picker started; it only grows.
[[nodiscard]] const QSet<QString>& startedSecurityScopedPaths();
