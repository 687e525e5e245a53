// Copies of built folders for tests that run a program from a throw-away app prefix.
#pragma once

#include "support/settings/BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace cvl::test {

// Copies the folder `from` into `to` (made as needed), hidden entries included; false at the first
// entry that cannot be copied.
inline bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target)) {
            return false;
        }
    }
    return true;
}

// An app prefix as BundleInfo reads it (bin/, libexec/corvalune/, share/corvalune/), the layout of the
// build's stage and of an installation alike; a test hands `bin()` to
// BundleInfo::setExecutableDirectoryOverride and copies a helper's folder into `helpers()`.
struct AppPrefix {
    QString root;

    [[nodiscard]] QString bin() const { return QDir(root).filePath(QStringLiteral("bin")); }
    [[nodiscard]] QString helpers() const { return QDir(root).filePath(QStringLiteral("libexec/corvalune")); }
    [[nodiscard]] QString data() const { return QDir(root).filePath(QStringLiteral("share/corvalune")); }
    [[nodiscard]] QString helperProgram() const { return QDir(helpers()).filePath(QStringLiteral("CorvaluneEngine")); }
    [[nodiscard]] QString buildTreeMarker() const
    {
        return QDir(root).filePath(cvl::BundleInfo::buildTreeMarkerName());
    }

    // Makes the three folders and, for a build tree, writes the marker the build writes into its stage.
    [[nodiscard]] bool layOut(bool buildTree = true) const
    {
        if (!QDir().mkpath(bin()) || !QDir().mkpath(helpers()) || !QDir().mkpath(data())) {
            return false;
        }
        if (!buildTree) {
            return true;
        }
        QFile marker(buildTreeMarker());
        return marker.open(QIODevice::WriteOnly) && marker.write("test build tree\n") > 0;
    }
};

} // namespace cvl::test
