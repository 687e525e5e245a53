/*
 * Joins two texts into one project name, dropping blanks and repeats.
 */
#include "ui/generate/GenerateGenerationFlow.h"

std::optional<QString> GenerateGenerationFlow::composeProjectName(const QString& first, const QString& second)
{
    QString a = first.trimmed();
    const QString b = second.trimmed();
    // "Easter" and " easter " give "easter": the second spelling stays. Two blanks give none.
    if (a.compare(b, Qt::CaseInsensitive) == 0) {
        a.clear();
    }
    QStringList parts;
    for (const QString& part : { a, b }) {
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(u' ');
}
