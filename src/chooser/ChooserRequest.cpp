/*
 * Turns a ChooserRequest into one line of compact JSON and back. encodeRequest writes each field
 * under a fixed key and decodeRequest reads the same keys, so a key renamed on one side has to be
 * renamed on the other. Three fields must be present with the right type; the rest fall back to
 * empty, false or zero values when they are missing.
 */
#include "chooser/ChooserRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace cvl::chooser {

namespace {

QString colourText(const QColor& colour)
{
    // HexArgb keeps the alpha channel: opaque red becomes "#ffff0000". An invalid colour travels
    // as empty text, which colourOf turns back into an invalid one.
    return colour.isValid() ? colour.name(QColor::HexArgb) : QString();
}

QColor colourOf(const QJsonValue& value)
{
    // A missing key or a value that is not a string gives empty text here, so it reads like a
    // colour that was never set.
    const QString text = value.toString();
    return text.isEmpty() ? QColor() : QColor::fromString(text);
}

} // namespace

QByteArray encodeRequest(const ChooserRequest& request)
{
    QJsonArray palette;
    // Pairs in an array keep the palette's order. A role with an invalid colour is still written,
    // with empty text, and decodeRequest drops it.
    for (const auto& [role, colour] : request.palette) {
        palette.append(QJsonArray { role, colourText(colour) });
    }
    const QJsonObject object {
        { u"title"_s, request.title },
        { u"prompt"_s, request.prompt },
        { u"foldersOnly"_s, request.foldersOnly },
        { u"canCreateFolders"_s, request.canCreateFolders },
        { u"nameFilters"_s, QJsonArray::fromStringList(request.nameFilters) },
        { u"startFolder"_s, request.startFolder },
        { u"locale"_s, request.localeName },
        { u"qtLanguage"_s, request.qtLanguage },
        { u"folderType"_s, request.folderType },
        { u"plainFileType"_s, request.plainFileType },
        { u"fileTypePattern"_s, request.fileTypePattern },
        { u"palette"_s, palette },
        { u"selection"_s, colourText(request.selectionColor) },
        { u"selectedText"_s, colourText(request.selectedTextColor) },
        { u"focus"_s, colourText(request.focusColor) },
        { u"font"_s, request.font },
        { u"window"_s,
            QJsonArray { request.windowGeometry.x(), request.windowGeometry.y(), request.windowGeometry.width(),
                request.windowGeometry.height() } },
        // As text: a JSON number is a double, which does not hold every 64-bit id.
        { u"parentWindow"_s, QString::number(request.parentWindow) },
    };
    // JSON escapes a line break inside a text, so a title of two lines still leaves as one line
    // and the reader can stop at the first '\n'.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ChooserRequest> decodeRequest(const QByteArray& line)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Valid JSON with an array at the top is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // Only presence and type are checked: an empty title or start folder passes.
    if (!object.value(u"title"_s).isString() || !object.value(u"startFolder"_s).isString()
        || !object.value(u"foldersOnly"_s).isBool()) {
        return std::nullopt;
    }
    ChooserRequest request;
    request.title = object.value(u"title"_s).toString();
    request.prompt = object.value(u"prompt"_s).toString();
    request.foldersOnly = object.value(u"foldersOnly"_s).toBool();
    request.canCreateFolders = object.value(u"canCreateFolders"_s).toBool();
    for (const QJsonValue& filter : object.value(u"nameFilters"_s).toArray()) {
        request.nameFilters.append(filter.toString());
    }
    request.startFolder = object.value(u"startFolder"_s).toString();
    request.localeName = object.value(u"locale"_s).toString();
    request.qtLanguage = object.value(u"qtLanguage"_s).toString();
    request.folderType = object.value(u"folderType"_s).toString();
    request.plainFileType = object.value(u"plainFileType"_s).toString();
    request.fileTypePattern = object.value(u"fileTypePattern"_s).toString();
    for (const QJsonValue& entry : object.value(u"palette"_s).toArray()) {
        const QJsonArray pair = entry.toArray();
        // Reading before the size check is harmless: at() gives an undefined value past the end,
        // which becomes an invalid colour.
        const QColor colour = colourOf(pair.at(1));
        if (pair.size() == 2 && pair.at(0).isString() && colour.isValid()) {
            request.palette.append({ pair.at(0).toString(), colour });
        }
    }
    request.selectionColor = colourOf(object.value(u"selection"_s));
    request.selectedTextColor = colourOf(object.value(u"selectedText"_s));
    request.focusColor = colourOf(object.value(u"focus"_s));
    request.font = object.value(u"font"_s).toString();
    const QJsonArray window = object.value(u"window"_s).toArray();
    // With any other length the rectangle stays null, which means no window to be placed over.
    if (window.size() == 4) {
        request.windowGeometry
            = QRect(window.at(0).toInt(), window.at(1).toInt(), window.at(2).toInt(), window.at(3).toInt());
    }
    // Missing text or text that is not a number converts to 0, the value for no parent window.
    request.parentWindow = object.value(u"parentWindow"_s).toString().toULongLong();
    return request;
}

} // namespace cvl::chooser
