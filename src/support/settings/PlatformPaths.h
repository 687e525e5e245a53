#pragma once

#include <QString>

#include <optional>

namespace cvl {

// Where the application keeps and finds things on a freedesktop system. Every answer is computed
// afresh from the environment (HOME, XDG_*_HOME, TMPDIR) and ~/.config/user-dirs.dirs, so a
// test can point the whole tree somewhere else by setting variables or by a home override.
// Nothing here creates folders.
class PlatformPaths {
public:
    // "Corvalune": the folder name below the XDG base folders.
    [[nodiscard]] static QString appFolderName();

    [[nodiscard]] static QString homeDirectory();
    // $XDG_DATA_HOME/Corvalune (default ~/.local/share/Corvalune).
    [[nodiscard]] static QString applicationSupportDirectory();
    // $XDG_STATE_HOME/Corvalune/logs (default ~/.local/state/Corvalune/logs).
    [[nodiscard]] static QString logsDirectory();
    // $XDG_CACHE_HOME/Corvalune (default ~/.cache/Corvalune).
    [[nodiscard]] static QString cachesDirectory();
    // $XDG_CONFIG_HOME/Corvalune/preferences.json (default ~/.config/Corvalune/preferences.json).
    [[nodiscard]] static QString preferencesFilePath();

    // The user folders of xdg-user-dirs (XDG_MUSIC_DIR and friends in
    // $XDG_CONFIG_HOME/user-dirs.dirs); ~/Music, ~/Desktop, ... when the file does not name them.
    [[nodiscard]] static QString musicDirectory();
    [[nodiscard]] static QString desktopDirectory();
    [[nodiscard]] static QString documentsDirectory();
    [[nodiscard]] static QString downloadsDirectory();
    [[nodiscard]] static QString picturesDirectory();
    [[nodiscard]] static QString videosDirectory();

    // $TMPDIR when it is an absolute path, else /tmp.
    [[nodiscard]] static QString tempDirectory();

    // Tests: pretend `home` is the home folder and ignore the XDG_*_HOME variables, so every
    // location above (except the temporary folder) lands inside it. std::nullopt undoes it.
    static void setHomeOverride(std::optional<QString> home);
    [[nodiscard]] static std::optional<QString> homeOverride();
};

} // namespace cvl
