#include "support/json/JsonTextPrepass.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <optional>
#include <set>
#include <vector>

namespace cvl::json::detail {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The code unit of a "\uXXXX" escape starting at `pos`, or -1.
int unicodeEscapeAt(const QByteArray& text, qsizetype pos)
{
    if (pos + 6 > text.size() || text.at(pos) != '\\' || text.at(pos + 1) != 'u') {
        return -1;
    }
    int unit = 0;
    for (qsizetype i = pos + 2; i < pos + 6; ++i) {
        const int digit = hexValue(text.at(i));
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(int unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(int unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Scans the string whose opening quote is at `pos`, rewriting lone surrogate escapes in place
// (same length), and returns the position after its closing quote (or the end of the text).
qsizetype scanString(QByteArray& text, qsizetype pos)
{
    ++pos;
    while (pos < text.size()) {
        const char c = text.at(pos);
        if (c == '"') {
            return pos + 1;
        }
        if (c != '\\') {
            ++pos;
            continue;
        }
        const int unit = unicodeEscapeAt(text, pos);
        if (unit < 0) {
            pos += 2; // any other escape is two bytes; the document reader judges it
            continue;
        }
        if (isHighSurrogate(unit) && isLowSurrogate(unicodeEscapeAt(text, pos + 6))) {
            pos += 12;
            continue;
        }
        if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            text.replace(pos + 2, 4, "fffd");
        }
        pos += 6;
    }
    return pos;
}

// An optional minus and at most 18 digits: always an exact integer the reader keeps as one.
bool isPlainShortInteger(std::string_view literal)
{
    const std::size_t sign = !literal.empty() && literal.front() == '-' ? 1 : 0;
    if (literal.size() == sign || literal.size() - sign > 18) {
        return false;
    }
    for (std::size_t i = sign; i < literal.size(); ++i) {
        if (!isDigit(literal[i])) {
            return false;
        }
    }
    return true;
}

// The length of the number the document reader reads at the start of `literal`: an optional
// minus, "0" or a run of digits, an optional "." with digits, an optional exponent. A run of
// number characters it does not read whole (a leading zero, a second sign or point) is an error
// there, and must stay one: swapping it for a stand-in would turn a refused text into a good one.
std::size_t documentReaderNumberLength(std::string_view literal)
{
    std::size_t pos = 0;
    const auto digits = [&] {
        while (pos < literal.size() && isDigit(literal[pos])) {
            ++pos;
        }
    };
    if (pos < literal.size() && literal[pos] == '-') {
        ++pos;
    }
    if (pos < literal.size() && literal[pos] == '0') {
        ++pos;
    } else {
        digits();
    }
    if (pos < literal.size() && literal[pos] == '.') {
        ++pos;
        digits();
    }
    if (pos < literal.size() && (literal[pos] == 'e' || literal[pos] == 'E')) {
        ++pos;
        if (pos < literal.size() && (literal[pos] == '+' || literal[pos] == '-')) {
            ++pos;
        }
        digits();
    }
    return pos;
}

struct NumberToken {
    qsizetype start;
    qsizetype length;
    double value;
};

} // namespace

std::optional<qint64> exactInt64Literal(std::string_view literal)
{
    std::size_t pos = 0;
    const bool negative = pos < literal.size() && literal[pos] == '-';
    if (negative) {
        ++pos;
    }
    std::string digits; // integer and fraction digits, the decimal point dropped
    std::size_t fractionDigits = 0;
    bool sawDigit = false;
    while (pos < literal.size() && isDigit(literal[pos])) {
        digits += literal[pos++];
        sawDigit = true;
    }
    if (pos < literal.size() && literal[pos] == '.') {
        ++pos;
        while (pos < literal.size() && isDigit(literal[pos])) {
            digits += literal[pos++];
            ++fractionDigits;
            sawDigit = true;
        }
    }
    if (!sawDigit) {
        return std::nullopt;
    }
    long long exponent = 0;
    if (pos < literal.size() && (literal[pos] == 'e' || literal[pos] == 'E')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < literal.size() && (literal[pos] == '+' || literal[pos] == '-')) {
            negativeExponent = literal[pos] == '-';
            ++pos;
        }
        if (pos == literal.size()) {
            return std::nullopt;
        }
        while (pos < literal.size() && isDigit(literal[pos])) {
            // Beyond this the answer no longer changes: the value is 0, a fraction or too large.
            exponent = std::min(exponent * 10 + (literal[pos++] - '0'), 100000LL);
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    if (pos != literal.size()) {
        return std::nullopt;
    }

    // value = digits x 10^(exponent - fractionDigits)
    const auto firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos) {
        return 0; // zero, however written
    }
    long long scale = exponent - static_cast<long long>(fractionDigits);
    std::string significant = digits.substr(firstNonZero);
    if (scale < 0) {
        // Whole only when the digits shifted out are zeros.
        const auto dropped = static_cast<std::size_t>(-scale);
        if (dropped >= significant.size()) {
            return std::nullopt;
        }
        if (significant.find_first_not_of('0', significant.size() - dropped) != std::string::npos) {
            return std::nullopt;
        }
        significant.resize(significant.size() - dropped);
        scale = 0;
    }
    if (static_cast<long long>(significant.size()) + scale > 19) {
        return std::nullopt;
    }
    significant.append(static_cast<std::size_t>(scale), '0');
    const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
    if (significant.size() == 19 && std::string_view(significant) > limit) {
        return std::nullopt;
    }
    // Accumulated negatively so that INT64_MIN fits.
    qint64 value = 0;
    for (const char digit : significant) {
        value = value * 10 - (digit - '0');
    }
    return negative ? value : -value;
}

PreparedJsonText prepareJsonText(const QByteArray& bytes)
{
    PreparedJsonText out { bytes, {} };
    QByteArray& text = out.text;

    std::vector<NumberToken> inexact;
    std::set<double> fractions; // values the stand-ins must not collide with
    qsizetype pos = 0;
    while (pos < text.size()) {
        const char c = text.at(pos);
        if (c == '"') {
            pos = scanString(text, pos);
            continue;
        }
        if (!(c == '-' || c == '.' || isDigit(c))) {
            ++pos;
            continue;
        }
        const qsizetype start = pos;
        while (pos < text.size()
            && (isDigit(text.at(pos)) || text.at(pos) == '-' || text.at(pos) == '+' || text.at(pos) == '.'
                || text.at(pos) == 'e' || text.at(pos) == 'E')) {
            ++pos;
        }
        const std::string_view literal(text.constData() + start, static_cast<std::size_t>(pos - start));
        if (isPlainShortInteger(literal)) {
            continue; // the common case: exact, and never whole-but-inexact
        }
        if (documentReaderNumberLength(literal) != literal.size()) {
            continue; // not one number to the document reader, which reports the error
        }
        bool ok = false;
        const double value
            = QByteArray::fromRawData(literal.data(), static_cast<qsizetype>(literal.size())).toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            continue; // not a number the document reader takes; it reports the error
        }
        const bool whole = std::trunc(value) == value;
        if (!whole) {
            fractions.insert(value);
            continue;
        }
        // The document reader stores a whole double that fits 64 bits as an integer. A plain
        // integer literal in range it reads exactly; any other literal goes through the double,
        // which is wrong when the written value is no integer in range or has more digits than
        // the double holds.
        const bool storedAsInteger = value >= -9223372036854775808.0 && value < 9223372036854775808.0;
        if (!storedAsInteger) {
            continue;
        }
        const bool plainInteger = literal.find_first_of(".eE") == std::string_view::npos;
        const std::optional<qint64> exact = exactInt64Literal(literal);
        if (!exact || (!plainInteger && static_cast<qint64>(value) != *exact)) {
            inexact.push_back({ start, pos - start, value });
        }
    }
    if (inexact.empty()) {
        return out;
    }

    // Stand-ins are halves the document reader keeps as doubles; any already in the text are skipped.
    QByteArray rewritten;
    rewritten.reserve(text.size() + static_cast<qsizetype>(inexact.size()) * 24);
    qsizetype copied = 0;
    double candidate = -1e15 - 0.5;
    for (const NumberToken& token : inexact) {
        while (fractions.contains(candidate)) {
            candidate -= 1.0;
        }
        out.standIns.emplace(candidate, token.value);
        rewritten.append(text.constData() + copied, token.start - copied);
        rewritten.append(QByteArray::number(candidate, 'f', 1));
        copied = token.start + token.length;
        candidate -= 1.0;
    }
    rewritten.append(text.constData() + copied, text.size() - copied);
    text = rewritten;
    return out;
}

QJsonValue restoreStandIns(
    const QJsonValue& value, const PreparedJsonText& prepared, QStringList& path, InexactNumberPaths& inexact)
{
    if (value.isDouble()) {
        const auto it = prepared.standIns.find(value.toDouble());
        if (it == prepared.standIns.end()) {
            return value;
        }
        inexact.insert(path);
        return QJsonValue(it->second);
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            path.append(u'[' + QString::number(i) + u']');
            array[i] = restoreStandIns(array.at(i), prepared, path, inexact);
            path.removeLast();
        }
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            path.append(it.key());
            *it = restoreStandIns(*it, prepared, path, inexact);
            path.removeLast();
        }
        return object;
    }
    return value;
}

} // namespace cvl::json::detail
