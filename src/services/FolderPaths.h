#pragma once

// How the folder services turn the texts they are given into the paths they store and compare.
//
// A folder path is normalised before it is stored or compared: trimmed of white space and line
// breaks (a blank text is no path), made absolute against the working folder, and resolved as the
// system resolves it as far as the path exists: symbolic links first, so "x/link/.." is the
// parent of link's target, not x. The part that does not exist is kept as written, cleaned of
// ".", ".." and repeated slashes. Paths compare as whole texts, case-sensitively, with composed
// and decomposed forms of the same characters equal.

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace cvl {

class FolderPaths {
public:
    FolderPaths() = delete;

    // The normalised path of `text`, or nothing when it is blank.
    [[nodiscard]] static std::optional<QString> normalized(QStringView text);
    // `path` made absolute and cleaned, without touching the file system (no link resolution).
    [[nodiscard]] static QString standardized(const QString& path);
    // An absolute path resolved as the system does (links before "..") as far as it exists.
    [[nodiscard]] static QString resolvingSymlinks(const QString& path);

    [[nodiscard]] static bool isExistingDirectory(const QString& path);

    // The file URL of a path, and the path of a file URL (no trailing slash except for the root).
    [[nodiscard]] static QUrl fileURL(const QString& path);
    [[nodiscard]] static QString path(const QUrl& url);

    // The last component of a path ("Stems" for "/a/Stems/"), "/" for the root, "" for "".
    [[nodiscard]] static QString lastPathComponent(const QString& path);

    // Whole-text comparison with canonical equivalence.
    [[nodiscard]] static bool samePath(QStringView a, QStringView b);
    [[nodiscard]] static bool samePath(const QString& a, const QString& b)
    {
        return samePath(QStringView(a), QStringView(b));
    }
    [[nodiscard]] static bool samePath(const std::optional<QString>& a, const std::optional<QString>& b);
};

} // namespace cvl
