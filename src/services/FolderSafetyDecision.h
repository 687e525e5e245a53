#pragma once

// The rule that keeps the user away from folders too broad to write into or to search: the disk's
// root, system folders, the temporary folders, the folder of all users' homes and the user's own
// home are blocked; the standard document and media folders of the home, and the root of a
// mounted volume, ask for confirmation. A folder below a listed one is not affected, and a
// symbolic link is judged by its target.
//
// The lists keep the macOS folders (a stored folder may come from there) and add their Linux
// counterparts: /home, /root, /usr, /etc, /var, the mount roots /media, /mnt and /run/media, the
// user's folder below /run/media, and the user's XDG folders (Desktop, Documents, Download, Music,
// Pictures, Videos). Volume roots are one level below /Volumes, /mnt, /media/<login> and
// /run/media/<login>.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

enum class FolderSafetyDecision { allowed, warn, block };

// "allowed", "warn", "block".
[[nodiscard]] QString rawValue(FolderSafetyDecision decision);

namespace cvl {

class FolderSafetyRules {
public:
    FolderSafetyRules() = delete;

    // The login name of the user running the process (the account's, not $HOME's last part).
    [[nodiscard]] static QString loginName();

    // Built afresh on every call from the login name and the home and XDG folders of the moment.
    [[nodiscard]] static QStringList blockedFolderPaths();
    [[nodiscard]] static QStringList warnFolderPaths();

    [[nodiscard]] static FolderSafetyDecision decision(const std::optional<QString>& path);
};

} // namespace cvl
