#pragma once

// What the JSON reader does to a text before Qt's document reader sees it, because that reader
// loses two things the decoder must keep:
//
// - A "\ud800" escape without its other half becomes a lone surrogate in the string, and texts
//   holding one defeat every regular expression later run over them (the redaction rules among
//   them). Such escapes are rewritten to "\ufffd", the replacement character.
// - Every number whose double is whole and fits 64 bits is stored as an integer, so
//   -9223372036854775900 and -9223372036854775808.5 both come back as INT64_MIN, and
//   12345678901234567890e-1 as an integer that differs from the one written. Such numbers are
//   swapped for stand-in values the reader keeps as doubles, so that the decoder can find them
//   afterwards, put their double back and remember that they have no integer value.
//
// Internal to the JSON reader.

#include <QByteArray>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace cvl::json::detail {

struct PreparedJsonText {
    QByteArray text;
    // Stand-in value -> the double of the number it replaced. Empty in almost every document.
    std::map<double, double> standIns;
};

[[nodiscard]] PreparedJsonText prepareJsonText(const QByteArray& bytes);

// The integer a JSON number literal (Qt's looser grammar: "1." and ".5" included) denotes exactly,
// when it denotes one from INT64_MIN to INT64_MAX; nothing for fractions, values out of range and
// anything that is not such a literal.
[[nodiscard]] std::optional<qint64> exactInt64Literal(std::string_view literal);

// The coding paths of numbers that have no integer value although the reader stored them as one.
using InexactNumberPaths = QSet<QStringList>;

// Puts the replaced numbers back into `value` (a document read from prepared text) and collects
// their coding paths, starting at `path`.
[[nodiscard]] QJsonValue restoreStandIns(
    const QJsonValue& value, const PreparedJsonText& prepared, QStringList& path, InexactNumberPaths& inexact);

} // namespace cvl::json::detail
