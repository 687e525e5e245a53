#include "platform/linux/LiveSetType.h"

#include <QFile>

// GLib's headers use names that Qt's keyword macros would rewrite; the build has those off.
#include <gio/gio.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::LiveSetType {

namespace {

// Types that say nothing about Live: a set is one of these as well, and so is any archive.
bool isGenericType(const QString& type)
{
    return type.isEmpty() || type == u"application/gzip"_s || type == u"application/x-gzip"_s
        || type == u"application/octet-stream"_s || type == u"text/plain"_s;
}

QString fromUtf8(const char* text)
{
    return text == nullptr ? QString() : QString::fromUtf8(text);
}

std::optional<Handler> handlerOf(GAppInfo* info)
{
    if (info == nullptr) {
        return std::nullopt;
    }
    Handler handler { fromUtf8(g_app_info_get_id(info)), fromUtf8(g_app_info_get_name(info)) };
    g_object_unref(info);
    if (handler.id.isEmpty()) {
        return std::nullopt;
    }
    return handler;
}

} // namespace

QString mimeType()
{
    return u"application/x-ableton-live-set"_s;
}

bool isLiveSet(const QString& path)
{
    return path.endsWith(u".als"_s, Qt::CaseInsensitive);
}

Registry Registry::system()
{
    Registry registry;
    registry.guessType = [](const QString& path) {
        gboolean uncertain = FALSE;
        char* type = g_content_type_guess(QFile::encodeName(path).constData(), nullptr, 0, &uncertain);
        QString out = fromUtf8(type);
        g_free(type);
        return out;
    };
    registry.defaultFor = [](const QString& type) {
        return handlerOf(g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE));
    };
    registry.declaring = [](const QString& type) {
        QList<Handler> out;
        GList* infos = g_app_info_get_recommended_for_type(type.toUtf8().constData());
        for (GList* item = infos; item != nullptr; item = item->next) {
            auto* info = static_cast<GAppInfo*>(item->data);
            const QString id = fromUtf8(g_app_info_get_id(info));
            if (!id.isEmpty()) {
                out.append({ id, fromUtf8(g_app_info_get_name(info)) });
            }
        }
        g_list_free_full(infos, g_object_unref);
        return out;
    };
    return registry;
}

std::optional<Handler> handlerFor(const QString& path, const Registry& registry)
{
    // Our type first; then the type the desktop guesses, when it is one for Live sets alone (Wine
    // makes one for the extension of a program it installed).
    QStringList types { mimeType() };
    if (const QString guessed = registry.guessType ? registry.guessType(path) : QString();
        !isGenericType(guessed) && guessed != mimeType()) {
        types.append(guessed);
    }
    for (const QString& type : types) {
        const QList<Handler> declaring = registry.declaring ? registry.declaring(type) : QList<Handler> {};
        if (declaring.isEmpty()) {
            continue;
        }
        // The default counts only when it declares the type: a default chosen for gzip does not.
        if (const std::optional<Handler> chosen = registry.defaultFor ? registry.defaultFor(type) : std::nullopt;
            chosen && std::any_of(declaring.begin(), declaring.end(),
                [&](const Handler& handler) { return handler.id == chosen->id; })) {
            return chosen;
        }
        return declaring.first();
    }
    return std::nullopt;
}

} // namespace cvl::LiveSetType
