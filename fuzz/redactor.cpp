// The redaction rules: whatever the text, no e-mail address and no bearer credential survives
// scrubbing. The input is read both as UTF-8 and as raw UTF-16 (which reaches lone surrogates).

#include "analytics/EventRedactor.h"
#include "support/text/Utf16.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Independent of the rules' own patterns: what an address or a bearer credential looks like.
const QRegularExpression& emailPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& bearerPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(?i)(bearer)\\s+([A-Za-z0-9._~+/\\-]+)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// A bearer credential: the scheme word as headers write it with any token, or in another casing
// with a token that is no plain lower-case word (prose such as "missing bearer token.").
bool holdsBearerCredential(const QString& text)
{
    auto matches = bearerPattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const QString token = match.captured(2);
        bool plainWord = token.size() < 16;
        // Sentence punctuation after a word does not make it a token.
        qsizetype end = token.size();
        while (end > 0 && (token[end - 1] == u'.' || token[end - 1] == u'-')) {
            --end;
        }
        for (const QChar c : QStringView(token).left(end)) {
            plainWord = plainWord && c >= u'a' && c <= u'z';
        }
        if (match.captured(1) == QStringLiteral("Bearer") || !plainWord) {
            return true;
        }
    }
    return false;
}

void checkScrubbed(const QString& input)
{
    const QString output = EventRedactor::scrub(input);
    // A text the expression engine cannot read would hide a leak from the check as well.
    bool leaked = !cvl::text::isWellFormedUtf16(output);
    leaked = leaked || emailPattern().match(output).hasMatch() || holdsBearerCredential(output);
    if (leaked) {
        std::fprintf(stderr, "leak: %s\n", qPrintable(output));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkScrubbed(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    QString utf16(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), data, size / 2 * sizeof(QChar));
    checkScrubbed(utf16);
    return 0;
}
