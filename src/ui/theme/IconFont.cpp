#include "ui/theme/IconFont.h"

#include <QFileInfo>
#include <QFontDatabase>

namespace cvl::ui {

namespace {

// The file loaded so far; loading it again is a no-op.
QString g_loadedPath;

} // namespace

QString IconFont::defaultPath()
{
    return QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
}

IconFont::LoadResult IconFont::load(const QString& path)
{
    if (!g_loadedPath.isEmpty() && g_loadedPath == path) {
        return {};
    }
    const QString hint = QStringLiteral(
        "Install the Debian package fonts-material-design-icons-iconfont (scripts/install-deps does).");
    if (!QFileInfo(path).isFile()) {
        return {QStringLiteral("The icon font is missing: %1 does not exist. %2").arg(path, hint)};
    }
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) {
        return {QStringLiteral("The icon font %1 could not be loaded. %2").arg(path, hint)};
    }
    if (!QFontDatabase::applicationFontFamilies(id).contains(family())) {
        QFontDatabase::removeApplicationFont(id);
        return {QStringLiteral("%1 is not the %2 font. %3").arg(path, family(), hint)};
    }
    g_loadedPath = path;
    return {};
}

bool IconFont::isLoaded()
{
    return !g_loadedPath.isEmpty();
}

QString IconFont::family()
{
    return QStringLiteral("Material Icons");
}

} // namespace cvl::ui
