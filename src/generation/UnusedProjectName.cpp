#include "generation/UnusedProjectName.h"

#include "support/text/PortableFileName.h"

#include <QDir>
#include <QTextBoundaryFinder>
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
    QString timed = name;
    for (qsizetype i = 1; i + 1 < timed.size(); ++i) {
        if (timed[i] == u':' && timed[i - 1].isDigit() && timed[i + 1].isDigit()) {
            timed[i] = u'.';
        }
    }
    QString cleaned = cvl::text::portableFileName(timed, 0, cvl::text::NameEnd::whole);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, cleaned);
    qsizetype count = 0;
    qsizetype limit = -1;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == maxCharacters) {
            limit = graphemes.position();
            break;
        }
    }
    if (limit < 0 || limit >= cleaned.size()) {
        return cleaned;
    }
    // The cut falls inside the name: back to the last space within it, unless the cut already
    // ends a word.
    qsizetype cut = limit;
    if (cleaned[limit] != u' ') {
        const qsizetype space = cleaned.lastIndexOf(u' ', limit - 1);
        if (space > 0) {
            cut = space;
        }
    }
    return cvl::text::portableFileName(cleaned.left(cut), 0, cvl::text::NameEnd::whole);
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
