#pragma once

#include <QString>

#include <optional>

namespace cvl {

// The application bundle as the rest of the system sees it: its information entries (version,
// build number, identifier, ...) and its folder layout, which is one of two:
// - the build tree's self-contained folder: the executable at <bundle>/Contents/MacOS/corvalune,
//   the engine helper under Contents/Helpers, data files under Contents/Resources;
// - an install prefix (`cmake --install`, the .deb): the executable at <prefix>/bin/corvalune, the
//   engine helper as plain files in <prefix>/libexec/corvalune (its program CorvaluneEngine, its
//   manifest in _internal/, its seal in _CodeSignature/), data files under <prefix>/share/corvalune.
// An executable in a folder named "bin" is taken as installed.
class BundleInfo {
public:
    // The information entries. An empty text means the entry is absent; callers apply their own
    // fallbacks then, which is why tests can replace the entries.
    struct Entries {
        QString shortVersion;         // "1.0.0"
        QString buildNumber;          // "1"
        QString bundleIdentifier;     // "com.corvaluneapp.Corvalune"
        QString displayName;          // "Corvalune"
        QString minimumSystemVersion; // the oldest system the build supports, as text
        QString updateFeedURL;        // the signed update feed (HTTPS); empty: no update checks
        QString updatePublicKey;      // base64 Ed25519 key the feed is signed with; empty: none

        bool operator==(const Entries&) const = default;
    };

    // The entries written into this build.
    [[nodiscard]] static Entries builtInEntries();
    // The entries in force: the built-in ones unless a test replaced them.
    [[nodiscard]] static Entries entries();
    [[nodiscard]] static QString shortVersion() { return entries().shortVersion; }
    [[nodiscard]] static QString buildNumber() { return entries().buildNumber; }
    [[nodiscard]] static QString bundleIdentifier() { return entries().bundleIdentifier; }
    [[nodiscard]] static QString displayName() { return entries().displayName; }
    [[nodiscard]] static QString minimumSystemVersion() { return entries().minimumSystemVersion; }

    // The folder of the running executable (<bundle>/Contents/MacOS or <prefix>/bin).
    [[nodiscard]] static QString executableDirectory();
    // True when the executable runs from an install prefix rather than the build tree's folder.
    [[nodiscard]] static bool isInstalled();
    // The app's own folder: <bundle>, or <prefix>/libexec/corvalune when installed.
    [[nodiscard]] static QString bundlePath();
    // <bundle>/Contents, or <prefix> when installed.
    [[nodiscard]] static QString contentsPath();
    // Where the engine helper lives: Contents/Helpers, or <prefix>/libexec/corvalune.
    [[nodiscard]] static QString helpersPath();
    // The folder of the app's own programs, where a helper program may sit on its own (not in a
    // bundle of its own): Contents/MacOS, or <prefix>/libexec/corvalune when installed, since
    // <prefix>/bin holds only what users run.
    [[nodiscard]] static QString programsPath();
    // Data files: Contents/Resources, or <prefix>/share/corvalune.
    [[nodiscard]] static QString resourcesPath();

    // The processor architecture this build runs as, by the names the engine helper uses:
    // "arm64", "x86_64", or the toolchain's own name for anything else.
    [[nodiscard]] static QString architecture();
    // Maps the names Linux, Qt and compilers use onto those ("aarch64" -> "arm64",
    // "amd64" -> "x86_64"); other names pass unchanged.
    [[nodiscard]] static QString normalizedArchitecture(const QString& name);

    // Tests: replace the entries or the executable's folder; std::nullopt restores the real ones.
    static void setEntriesOverride(std::optional<Entries> entries);
    static void setExecutableDirectoryOverride(std::optional<QString> directory);
};

} // namespace cvl
