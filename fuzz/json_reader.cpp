// The JSON reader against Qt's document reader, which it wraps: it must take exactly the texts Qt
// takes (its repairs never turn a bad text into a good one or back), hand out only well-formed
// UTF-16, and give an integer only where the number's double agrees with it.

#include "FuzzSupport.h"
#include "support/json/JsonDecoder.h"
#include "support/text/Utf16.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cstdint>

using cvl::fuzz::check;

namespace {

// What Qt alone accepts, with the reader's rule for a scalar at the top.
bool qtAccepts(const QByteArray& bytes)
{
    QJsonParseError error{};
    QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        return true;
    }
    const QByteArray trimmed = bytes.trimmed();
    if (trimmed.isEmpty() || trimmed.front() == '{' || trimmed.front() == '[') {
        return false;
    }
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + trimmed + "]", &error);
    return error.error == QJsonParseError::NoError && wrapped.array().size() == 1;
}

void walk(const cvl::json::Value& value, int depth)
{
    if (value.isString()) {
        check(cvl::text::isWellFormedUtf16(value.toString()));
    } else if (value.isNumber()) {
        const double number = value.toDouble();
        try {
            const qint64 integer = value.toInt64();
            check(static_cast<double>(integer) == number);
        } catch (const cvl::json::DecodingError&) {
        }
    } else if (value.isArray()) {
        const cvl::json::Array array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            walk(array.at(i), depth + 1);
        }
    } else if (value.isObject()) {
        const cvl::json::Object object = value.toObject();
        for (const QString& key : object.keys()) {
            check(cvl::text::isWellFormedUtf16(key));
            walk(object.raw(key), depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    bool parsed = false;
    try {
        walk(cvl::json::Value::parse(bytes), 0);
        parsed = true;
    } catch (const cvl::json::DecodingError&) {
    }
    check(parsed == qtAccepts(bytes));
    return 0;
}
