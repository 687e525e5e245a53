#pragma once

// Ableton Live sets as the desktop knows them. A set is a gzip stream, so a desktop that knows no
// type of its own for it names it "application/gzip" and opens it with an archive tool. The app
// installs the type "application/x-ableton-live-set" (shared-mime-info, with the package, or from
// the build folder beside its desktop entry), and opens a set only with an application that
// declares a Live-set type itself: the desktop's default for it when that is such an application,
// else the first that declares it. Never the handler of gzip archives, whatever the desktop's
// defaults say; with none, the caller says so.
//
// Main thread only (GIO's application registry).

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace cvl::LiveSetType {

// "application/x-ableton-live-set".
[[nodiscard]] QString mimeType();
// Whether the path names a Live set (".als", in any case).
[[nodiscard]] bool isLiveSet(const QString& path);

struct Handler {
    // The desktop entry's identifier ("ableton-live-12.desktop").
    QString id;
    QString name;
    bool operator==(const Handler&) const = default;
};

// What the handler's choice reads of the desktop; the system's reads GIO.
struct Registry {
    // The type the desktop gives the file by its name and contents.
    std::function<QString(const QString& path)> guessType;
    // The default application of the type, as the desktop's defaults name it (it may have been
    // chosen for a parent type, gzip).
    std::function<std::optional<Handler>(const QString& type)> defaultFor;
    // The applications whose entries declare the type itself (not a parent of it).
    std::function<QList<Handler>(const QString& type)> declaring;

    [[nodiscard]] static Registry system();
};

// The application to open the Live set at `path` with, or none.
[[nodiscard]] std::optional<Handler> handlerFor(const QString& path, const Registry& registry = Registry::system());

} // namespace cvl::LiveSetType
