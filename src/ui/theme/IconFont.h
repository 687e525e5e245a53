// The icon font every symbol is drawn with: the Material Icons font of the Debian package
// fonts-material-design-icons-iconfont. It is loaded from its file at start-up (by the app, the
// QML tests and the render tool), so a missing package shows as one clear message instead of
// empty squares all over the window.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace cvl::ui {

class IconFont : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// The family name the symbols are drawn in.
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    struct LoadResult
    {
        /// Empty when the font was loaded (or was already).
        QString error;
        [[nodiscard]] bool ok() const { return error.isEmpty(); }
    };

    using QObject::QObject;

    /// Where the Debian package installs the font.
    [[nodiscard]] static QString defaultPath();

    /// Adds the font at `path` to the application's fonts, unless the system lists that file as
    /// the family already; loading the same file again does nothing. On failure the error names
    /// the file and the package that provides it.
    static LoadResult load(const QString& path = defaultPath());

    /// Keeps the system's web-font copies of the icon family (WOFF, WOFF2) out of the fonts the
    /// process sees, so that its symbols are drawn from the plain file. Call before the
    /// application object: the font database is built once, from the list as it is then.
    /// False when the font configuration could not be rebuilt (the copies then stay listed).
    static bool hideWebFontCopies();

    /// Whether a load has succeeded in this process.
    [[nodiscard]] static bool isLoaded();

    [[nodiscard]] static QString family();
};

} // namespace cvl::ui
