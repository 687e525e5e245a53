#pragma once

#include <QString>

#include <optional>

namespace cvl {

// The application as the rest of the system sees it: its information entries (version, build
// number, identifier, ...) and its folder layout, that of an install prefix (`cmake --install`, the
// .deb) wherever it runs from: the executable at <prefix>/bin/corvalune, the engine helper as plain
// files in <prefix>/libexec/corvalune (its program CorvaluneEngine, its manifest in _internal/, its
// seal in _CodeSignature/), data files under <prefix>/share/corvalune. The build lays out the same
// in build/stage and writes the build-tree marker there (<prefix>/corvalune-build-tree), which no
// install rule names: a prefix with the marker is a build tree, every other one is installed.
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

    // The folder of the running executable (<prefix>/bin).
    [[nodiscard]] static QString executableDirectory();
    // "corvalune-build-tree": the file the build writes at the top of its stage (a constant of the
    // build, as the build writes it).
    [[nodiscard]] static QString buildTreeMarkerName();
    // True unless the prefix holds the build-tree marker (a regular file).
    [[nodiscard]] static bool isInstalled();
    // The app's own folder, which holds the engine helper: <prefix>/libexec/corvalune.
    [[nodiscard]] static QString bundlePath();
    // <prefix>: the executable's folder's parent.
    [[nodiscard]] static QString prefixPath();
    // Where the engine helper lives: <prefix>/libexec/corvalune.
    [[nodiscard]] static QString helpersPath();
    // The folder of the app's own programs: <prefix>/libexec/corvalune, since <prefix>/bin holds
    // only what users run.
    [[nodiscard]] static QString programsPath();
    // Data files: <prefix>/share/corvalune.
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
