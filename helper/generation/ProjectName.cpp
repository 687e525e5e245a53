#include "helper/generation/ProjectName.h"

#include <QTextBoundaryFinder>

namespace cvl::helper {

namespace {

// " Project" is the longer of the two suffixes the name is given.
constexpr qsizetype maximumNameBytes = 255 - 8;

} // namespace

QString projectFileName(const QString& projectName)
{
    QString name;
    name.reserve(projectName.size());
    for (const QChar c : projectName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            name.append(QLatin1Char('-'));
        } else if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // As the set writes them in a name: line breaks and tabs read as spaces.
            name.append(QLatin1Char(' '));
        } else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format
            && c != QChar::LineSeparator && c != QChar::ParagraphSeparator) {
            name.append(c);
        }
    }
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.'))) {
        name.remove(0, 1);
    }
    name = name.trimmed();
    if (name.isEmpty()) {
        return QStringLiteral("Corvalune Set");
    }
    if (name.toUtf8().size() <= maximumNameBytes) {
        return name;
    }
    // Cut at the last whole character (grapheme: an accent with its letter, an emoji with its
    // modifiers) that still fits.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    qsizetype cut = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (name.left(at).toUtf8().size() > maximumNameBytes) {
            break;
        }
        cut = at;
    }
    return name.left(cut).trimmed();
}

} // namespace cvl::helper
