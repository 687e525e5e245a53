#include "generation/UnusedProjectName.h"

#include "support/text/PortableFileName.h"

#include <QDir>
#include <QSet>

using namespace Qt::StringLiterals;

namespace cvl::generation {

namespace {

QString projectFolderKey(const QString& name)
{
    return (name + u" Project"_s).toCaseFolded();
}

} // namespace

QString projectNameForFiles(const QString& name, qsizetype maxCharacters)
{
    return cvl::text::projectNameForFiles(name, maxCharacters);
}

QString unusedProjectName(const QString& outputFolder, const QString& name)
{
    if (outputFolder.trimmed().isEmpty() || name.trimmed().isEmpty()) {
        return name;
    }
    QSet<QString> taken;
    const QStringList entries
        = QDir(outputFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        taken.insert(entry.toCaseFolded());
    }
    if (!taken.contains(projectFolderKey(name))) {
        return name;
    }
    // Ends: past as many numbers as the folder has entries, one is always free.
    for (qsizetype number = 2;; ++number) {
        const QString suffix = u" "_s + QString::number(number);
        const QString candidate
            = projectNameForFiles(name, maxProjectNameCharacters - suffix.size()) + suffix;
        if (!taken.contains(projectFolderKey(candidate))) {
            return candidate;
        }
    }
}

} // namespace cvl::generation
