/*
 * Parses JSON text into cursors and turns each cursor into a C++ value or a DecodingError.
 * Value::parse prepares the text, lets Qt read it, and has finishParse put back the numbers that
 * the preparation swapped out. Value, Object and Array hand down two things at each step: the
 * coding path from the root, and one shared set of paths whose numbers do not count as integers.
 * The Decode rules build on the typed reads, so their errors carry the same path.
 */
#include "support/json/JsonDecoder.h"

#include "support/json/JsonTextPrepass.h"
#include "support/json/Rfc3339.h"
#include "support/json/Uuid.h"

#include "support/text/Utf16.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace cvl::json {

namespace {

// Seventeen significant digits are enough to tell any two doubles apart, so an error shows the
// number that was stored: 2.5 gives "2.5" and 0.1 gives "0.10000000000000001".
QString describeNumber(double number)
{
    return QString::number(number, 'g', 17);
}

} // namespace

QStringList childPath(const QStringList& path, const QString& key)
{
    QStringList out = path;
    out.append(key);
    return out;
}

Value::Value(QJsonValue value, QStringList codingPath)
    : m_value(std::move(value))
    , m_path(std::move(codingPath))
{
}

Value::Value(QJsonValue value, QStringList codingPath, InexactNumbers inexact)
    : m_value(std::move(value))
    , m_path(std::move(codingPath))
    , m_inexact(std::move(inexact))
{
}

Value Value::finishParse(const QJsonValue& parsed, const detail::PreparedJsonText& prepared)
{
    if (prepared.standIns.empty()) {
        return Value(parsed);
    }
    // The walk starts from an empty path, as the root cursor does, so the recorded paths equal
    // those that childPath builds later.
    QStringList path;
    auto inexact = std::make_shared<detail::InexactNumberPaths>();
    QJsonValue restored = detail::restoreStandIns(parsed, prepared, path, *inexact);
    return Value(std::move(restored), {}, std::move(inexact));
}

Value Value::parse(const QByteArray& bytes)
{
    const detail::PreparedJsonText prepared = detail::prepareJsonText(bytes);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(prepared.text, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject()) {
            return finishParse(document.object(), prepared);
        }
        return finishParse(document.array(), prepared);
    }
    // The document reader only takes objects and arrays at the top; scalars are read by wrapping.
    const QByteArray trimmed = prepared.text.trimmed();
    // Only scalars get the second try; text starting with a brace or bracket has already been
    // refused. The text 7 is wrapped as [7] and its one element is returned, while 1,2 becomes
    // [1,2] and the size check turns it down.
    if (!trimmed.isEmpty() && trimmed.front() != '{' && trimmed.front() != '[') {
        QJsonParseError wrappedError{};
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + trimmed + "]", &wrappedError);
        if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1) {
            return finishParse(wrapped.array().at(0), prepared);
        }
    }
    // Reported as the original text reads, whatever the preparation changed.
    QJsonDocument::fromJson(bytes, &error);
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        QStringLiteral("The given data was not valid JSON. (") + error.errorString() + u')');
}

QString Value::foundTypeDescription() const
{
    switch (m_value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("a dictionary");
    }
    return QStringLiteral("an unknown value");
}

void Value::fail(const QString& description) const
{
    throw DecodingError(DecodingError::Kind::dataCorrupted, m_path, description);
}

void Value::failTypeMismatch(const QString& expectedType) const
{
    if (isNull()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, m_path,
                            QStringLiteral("Expected %1 value but found null instead.").arg(expectedType));
    }
    throw DecodingError(DecodingError::Kind::typeMismatch, m_path,
                        QStringLiteral("Expected to decode %1 but found %2 instead.")
                            .arg(expectedType, foundTypeDescription()));
}

QString Value::toString() const
{
    if (!m_value.isString()) {
        failTypeMismatch(QStringLiteral("String"));
    }
    return text::replacingInvalidUtf16(m_value.toString());
}

bool Value::toBool() const
{
    if (!m_value.isBool()) {
        failTypeMismatch(QStringLiteral("Bool"));
    }
    return m_value.toBool();
}

double Value::toDouble() const
{
    if (!m_value.isDouble()) {
        failTypeMismatch(QStringLiteral("Double"));
    }
    const double number = m_value.toDouble();
    // A Value built straight from a QJsonValue can hold infinity or NaN, which JSON text cannot
    // express.
    if (!std::isfinite(number)) {
        fail(QStringLiteral("Parsed JSON number <%1> does not fit in Double.").arg(describeNumber(number)));
    }
    return number;
}

qint64 Value::toInt64() const
{
    if (!m_value.isDouble()) {
        failTypeMismatch(QStringLiteral("Int"));
    }
    // An integer is stored exactly, and a whole double in range converts exactly; anything else
    // gives the default, so two different defaults tell the two apart. A number the text wrote as
    // a fraction or out of range is stored as a whole number too, but was marked when parsed.
    const bool marked = m_inexact && m_inexact->contains(m_path);
    const qint64 exact = m_value.toInteger(0);
    // Stored 7 gives 7 both times and passes; stored 2.5 gives 0 and then 1 and fails. The text
    // 1.00000000000000000001 is stored as 1, so both reads agree and only the mark makes it fail.
    if (!marked && exact == m_value.toInteger(1)) {
        return exact;
    }
    fail(QStringLiteral("Parsed JSON number <%1> does not fit in Int.").arg(describeNumber(m_value.toDouble())));
}

int Value::toInt() const
{
    const qint64 wide = toInt64();
    // The range check comes before the cast because narrowing would change the value without an
    // error: 3000000000 passes toInt64 but is above 2147483647 and fails here.
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
        fail(QStringLiteral("Parsed JSON number <%1> does not fit in Int32.").arg(wide));
    }
    return static_cast<int>(wide);
}

Object Value::toObject() const
{
    if (!m_value.isObject()) {
        failTypeMismatch(QStringLiteral("Dictionary"));
    }
    // Path and marks travel together, since a mark is found only under the full path from the
    // root.
    return Object(m_value.toObject(), m_path, m_inexact);
}

Array Value::toArray() const
{
    if (!m_value.isArray()) {
        failTypeMismatch(QStringLiteral("Array"));
    }
    return Array(m_value.toArray(), m_path, m_inexact);
}

Object::Object(QJsonObject object, QStringList codingPath)
    : m_object(std::move(object))
    , m_path(std::move(codingPath))
{
}

Object::Object(QJsonObject object, QStringList codingPath, InexactNumbers inexact)
    : m_object(std::move(object))
    , m_path(std::move(codingPath))
    , m_inexact(std::move(inexact))
{
}

bool Object::hasValue(const QString& key) const
{
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull() && !it->isUndefined();
}

Value Object::at(const QString& key) const
{
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, m_path,
                            QStringLiteral("No value associated with key \"%1\".").arg(key));
    }
    // A null under a required key is reported by the typed read (valueNotFound with the type).
    return Value(*it, childPath(m_path, key), m_inexact);
}

// Only absence and null are forgiven. A value of the wrong type is returned as it is and fails in
// the later typed read.
std::optional<Value> Object::optional(const QString& key) const
{
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd() || it->isNull() || it->isUndefined()) {
        return std::nullopt;
    }
    return Value(*it, childPath(m_path, key), m_inexact);
}

Value Object::raw(const QString& key) const
{
    // QJsonObject::value gives Undefined for a missing key, which isNull counts as null. The
    // std::optional rule then yields no value, and typed reads such as toString fail with
    // valueNotFound.
    return Value(m_object.value(key), childPath(m_path, key), m_inexact);
}

void Object::fail(const QString& description) const
{
    throw DecodingError(DecodingError::Kind::dataCorrupted, m_path, description);
}

// Puts the key at the end of the path without looking it up, so a missing key can be reported this
// way too.
void Object::failKey(const QString& key, const QString& description) const
{
    throw DecodingError(DecodingError::Kind::dataCorrupted, childPath(m_path, key), description);
}

Array::Array(QJsonArray array, QStringList codingPath)
    : m_array(std::move(array))
    , m_path(std::move(codingPath))
{
}

Array::Array(QJsonArray array, QStringList codingPath, InexactNumbers inexact)
    : m_array(std::move(array))
    , m_path(std::move(codingPath))
    , m_inexact(std::move(inexact))
{
}

// QJsonArray::at gives Undefined outside the array, so a bad index reads as null and a typed read
// fails with valueNotFound at a path ending in, say, "[5]".
Value Array::at(qsizetype index) const
{
    return Value(m_array.at(index), childPath(m_path, u'[' + QString::number(index) + u']'), m_inexact);
}

QJsonObject Decode<QJsonObject>::decode(const Value& v)
{
    return v.toObject().json();
}

QDateTime Decode<QDateTime>::decode(const Value& v)
{
    // toString comes first, so null and non-strings fail with their own kinds and only unreadable
    // text ends in dataCorrupted.
    const QString text = v.toString();
    if (auto date = parseRfc3339(text)) {
        return *date;
    }
    v.fail(QStringLiteral("Expected date string to be ISO8601-formatted."));
}

QUuid Decode<QUuid>::decode(const Value& v)
{
    const QString text = v.toString();
    if (auto uuid = parseUuid(text)) {
        return *uuid;
    }
    v.fail(QStringLiteral("Attempted to decode UUID from invalid UUID string."));
}

} // namespace cvl::json
