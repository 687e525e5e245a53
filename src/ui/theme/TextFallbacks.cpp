/*
 * Registers the emoji family as a Qt substitute for the two text faces, to supply glyphs they
 * lack.
 */
#include "ui/theme/TextFallbacks.h"

#include <QFont>
#include <QStringList>

namespace cvl::ui {

QString emojiFontFamily()
{
    return QStringLiteral("Noto Color Emoji");
}

void installTextFallbacks()
{
    // The faces of Theme.qml: fontFamily and monospacedFontFamily.
    for (const QString& face : { QStringLiteral("Inter"), QStringLiteral("DejaVu Sans Mono") }) {
        // A repeated call finds the entry and adds nothing.
        if (!QFont::substitutes(face).contains(emojiFontFamily())) {
            QFont::insertSubstitution(face, emojiFontFamily());
        }
    }
}

} // namespace cvl::ui
