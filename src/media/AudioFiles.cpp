#include "media/AudioFiles.h"

#include <algorithm>
#include <type_traits>

namespace cvl::media {

namespace {

template <typename Char>
bool isAudioExtensionOf(const Char* begin, qsizetype length)
{
    if (length <= 0 || length > longestAudioExtension) {
        return false;
    }
    char lowered[longestAudioExtension] {};
    for (qsizetype i = 0; i < length; ++i) {
        const auto unit = static_cast<std::make_unsigned_t<Char>>(begin[i]);
        if (unit >= 0x80) {
            return false;
        }
        lowered[i] = char(unit >= 'A' && unit <= 'Z' ? unit - 'A' + 'a' : unit);
    }
    const std::string_view extension(lowered, size_t(length));
    return std::find(audioExtensions.begin(), audioExtensions.end(), extension) != audioExtensions.end();
}

} // namespace

bool isAudioExtension(QStringView extension)
{
    return isAudioExtensionOf(extension.utf16(), extension.size());
}

bool isAudioExtension(std::string_view extension)
{
    return isAudioExtensionOf(extension.data(), qsizetype(extension.size()));
}

QStringView audioBaseName(QStringView entryName)
{
    const qsizetype dot = entryName.lastIndexOf(u'.');
    if (dot <= 0 || !isAudioExtension(entryName.sliced(dot + 1))) {
        return {};
    }
    return entryName.first(dot);
}

std::string_view audioBaseName(std::string_view entryName)
{
    const size_t dot = entryName.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || !isAudioExtension(entryName.substr(dot + 1))) {
        return {};
    }
    return entryName.substr(0, dot);
}

} // namespace cvl::media
