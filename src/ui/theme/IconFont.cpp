#include "ui/theme/IconFont.h"

#include <QFileInfo>
#include <QFontDatabase>

#include <fontconfig/fontconfig.h>

namespace cvl::ui {

namespace {

// The file loaded so far; loading it again is a no-op.
QString g_loadedPath;

// Whether fontconfig already lists the file at `path` as a face of `family`: the system's own copy,
// which Qt reads with the other system fonts.
bool systemListsFace(const QString& path, const QString& family)
{
    const QByteArray file = path.toUtf8();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(file.constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    bool found = false;
    for (int i = 0; fonts != nullptr && i < fonts->nfont && !found; ++i) {
        FcChar8* name = nullptr;
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n) {
            if (QString::fromUtf8(reinterpret_cast<const char*>(name)) == family) {
                found = true;
                break;
            }
        }
    }
    if (fonts != nullptr) {
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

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
    // The package's file is among the system's fonts already: adding it again read and parsed it a
    // second time before the first frame, for a face Qt already had.
    if (systemListsFace(path, family())) {
        g_loadedPath = path;
        return {};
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

bool IconFont::hideWebFontCopies()
{
    // Debian's package installs the family three times: TrueType, WOFF and WOFF2. fontconfig
    // lists all of them under one name and Qt opened the last one listed, the WOFF2, whose
    // Brotli stream FreeType unpacked on every launch before the first frame could be drawn.
    static constexpr char kRule[] = "<?xml version=\"1.0\"?><fontconfig><selectfont><rejectfont>"
                                    "<glob>*/MaterialIcons-*.woff</glob><glob>*/MaterialIcons-*.woff2</glob>"
                                    "</rejectfont></selectfont></fontconfig>";
    FcConfig* config = FcInitLoadConfig();
    if (config == nullptr) {
        return false;
    }
    // A rejection applies while the font list is built, so the list is built after it.
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kRule), FcFalse)
        || !FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        return false;
    }
    // The current configuration holds its own reference.
    FcConfigDestroy(config);
    return true;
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
