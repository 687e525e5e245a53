#include "analytics/KnownSecrets.h"

#include "analytics/EventRedactor.h"

#include <QMutexLocker>

#include <algorithm>
#include <numeric>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QMutex sharedLock;
std::shared_ptr<KnownSecrets> sharedSecrets;

} // namespace

void KnownSecrets::set(std::vector<QString> secrets)
{
    std::vector<QString> kept;
    for (QString& secret : secrets) {
        secret = secret.trimmed();
        if (secret.size() >= kMinimumLength && std::find(kept.begin(), kept.end(), secret) == kept.end()) {
            kept.push_back(std::move(secret));
        }
    }
    // Longest first, so a secret that contains another is replaced whole.
    std::sort(kept.begin(), kept.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QMutexLocker lock(&m_lock);
    m_secrets = std::move(kept);
}

bool KnownSecrets::isEmpty() const
{
    QMutexLocker lock(&m_lock);
    return m_secrets.empty();
}

QString KnownSecrets::redact(const QString& text) const
{
    return EventRedactor::scrub(replacing(text));
}

void KnownSecrets::setShared(std::shared_ptr<KnownSecrets> secrets)
{
    QMutexLocker lock(&sharedLock);
    sharedSecrets = std::move(secrets);
}

std::shared_ptr<KnownSecrets> KnownSecrets::shared()
{
    QMutexLocker lock(&sharedLock);
    return sharedSecrets;
}

QString KnownSecrets::redactWithShared(const QString& text)
{
    if (const auto secrets = shared()) {
        return secrets->redact(text);
    }
    return EventRedactor::scrub(text);
}

QByteArray KnownSecrets::replacingSharedInDocument(const QByteArray& document)
{
    const auto secrets = shared();
    if (!secrets || secrets->isEmpty() || !document.isValidUtf8()) {
        return document;
    }
    return secrets->replacing(QString::fromUtf8(document)).toUtf8();
}

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// A text as a reader would take it after one round of unescaping: JSON string escapes ("\u0041",
// "\/", "\n"...) and percent-encoded ASCII ("%41") each read as the character they stand for,
// everything else as itself. `starts[i]` is where the character `text[i]` begins in the text read,
// and `starts[text.size()]` the end of what was read; an escape that the end of the text cut short
// is left out and begins at `cutEscape`.
struct UnescapedText {
    QString text;
    std::vector<qsizetype> starts;
    std::optional<qsizetype> cutEscape;
};

UnescapedText unescaped(QStringView raw)
{
    UnescapedText out;
    out.text.reserve(raw.size());
    out.starts.reserve(std::size_t(raw.size()) + 1);
    const qsizetype size = raw.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = raw[i];
        QChar unit = c;
        qsizetype length = 1;
        if (c == u'\\') {
            if (i + 1 == size) {
                out.cutEscape = i;
                break;
            }
            switch (raw[i + 1].unicode()) {
            case u'"':
            case u'\\':
            case u'/':
                unit = raw[i + 1];
                length = 2;
                break;
            case u'b':
                unit = u'\b';
                length = 2;
                break;
            case u'f':
                unit = u'\f';
                length = 2;
                break;
            case u'n':
                unit = u'\n';
                length = 2;
                break;
            case u'r':
                unit = u'\r';
                length = 2;
                break;
            case u't':
                unit = u'\t';
                length = 2;
                break;
            case u'u': {
                int value = 0;
                qsizetype digits = 0;
                while (digits < 4 && i + 2 + digits < size && hexDigit(raw[i + 2 + digits]) >= 0) {
                    value = value * 16 + hexDigit(raw[i + 2 + digits]);
                    ++digits;
                }
                if (digits == 4) {
                    unit = QChar(char16_t(value));
                    length = 6;
                } else if (i + 2 + digits == size) {
                    out.cutEscape = i;
                }
                break;
            }
            default:
                break;
            }
        } else if (c == u'%') {
            const int high = i + 1 < size ? hexDigit(raw[i + 1]) : -1;
            const int low = i + 2 < size ? hexDigit(raw[i + 2]) : -1;
            if (high >= 0 && high < 8 && low >= 0) {
                unit = QChar(char16_t(high * 16 + low));
                length = 3;
            } else if (i + 1 == size || (high >= 0 && i + 2 == size)) {
                out.cutEscape = i;
            }
        }
        if (out.cutEscape) {
            break;
        }
        out.text.append(unit);
        out.starts.push_back(i);
        i += length;
    }
    out.starts.push_back(i);
    return out;
}

// Escapes can be escaped again (a JSON text inside a JSON string): a text is read through this
// many rounds of unescaping at most.
constexpr int kUnescapingRounds = 4;

// `raw` as written, then as read after each round of unescaping that changes it; `rawStarts`
// places each character (and the end) in `raw`.
struct Reading {
    QString text;
    std::vector<qsizetype> rawStarts;
    std::optional<qsizetype> rawCutEscape;
};

std::vector<Reading> readings(const QString& raw)
{
    std::vector<Reading> out;
    Reading first { raw, std::vector<qsizetype>(std::size_t(raw.size()) + 1), std::nullopt };
    std::iota(first.rawStarts.begin(), first.rawStarts.end(), qsizetype(0));
    out.push_back(std::move(first));
    for (int round = 0; round < kUnescapingRounds; ++round) {
        const Reading& last = out.back();
        if (!last.text.contains(u'\\') && !last.text.contains(u'%')) {
            break;
        }
        UnescapedText read = unescaped(last.text);
        if (!read.cutEscape && read.text.size() == last.text.size()) {
            break; // nothing was an escape
        }
        Reading next { std::move(read.text), {}, last.rawCutEscape };
        next.rawStarts.reserve(read.starts.size());
        for (const qsizetype start : read.starts) {
            next.rawStarts.push_back(last.rawStarts[std::size_t(start)]);
        }
        if (read.cutEscape) {
            const qsizetype at = last.rawStarts[std::size_t(*read.cutEscape)];
            next.rawCutEscape = std::min(at, last.rawCutEscape.value_or(at));
        }
        out.push_back(std::move(next));
    }
    return out;
}

} // namespace

QString KnownSecrets::replacing(QString line) const
{
    QMutexLocker lock(&m_lock);
    if (m_secrets.empty()) {
        return line;
    }
    const QString marker = kMarker.toString();
    for (const QString& secret : m_secrets) {
        line.replace(secret, marker);
    }
    // A secret can also be written escaped, in part or whole ("\u0073ecret", "a\/b", "%73ecret"),
    // which a reader of the line, or the JSON decoder of a message, turns back into the secret.
    if (!line.contains(u'\\') && !line.contains(u'%')) {
        return line;
    }
    for (const QString& secret : m_secrets) {
        const std::vector<Reading> read = readings(line);
        // The raw spans that read as the secret in some round, joined where they overlap.
        std::vector<std::pair<qsizetype, qsizetype>> spans;
        for (std::size_t round = 1; round < read.size(); ++round) {
            const Reading& reading = read[round];
            for (qsizetype at = reading.text.indexOf(secret); at >= 0;
                at = reading.text.indexOf(secret, at + secret.size())) {
                spans.emplace_back(reading.rawStarts[std::size_t(at)], reading.rawStarts[std::size_t(at + secret.size())]);
            }
        }
        if (spans.empty()) {
            continue;
        }
        std::sort(spans.begin(), spans.end());
        QString rebuilt;
        qsizetype copied = 0;
        for (std::size_t i = 0; i < spans.size();) {
            auto [begin, end] = spans[i];
            for (++i; i < spans.size() && spans[i].first < end; ++i) {
                end = std::max(end, spans[i].second);
            }
            rebuilt += QStringView(line).sliced(copied, begin - copied);
            rebuilt += marker;
            copied = end;
        }
        rebuilt += QStringView(line).sliced(copied);
        line = std::move(rebuilt);
    }
    return line;
}

QString KnownSecrets::withoutSecretStart(QString line) const
{
    QMutexLocker lock(&m_lock);
    if (m_secrets.empty()) {
        return line;
    }
    qsizetype keep = line.size();
    for (const Reading& reading : readings(line)) {
        keep = std::min(keep, reading.rawCutEscape.value_or(keep));
        // The longest end of the text that a known secret begins with.
        qsizetype longest = 0;
        for (const QString& secret : m_secrets) {
            for (qsizetype length = std::min(secret.size() - 1, reading.text.size()); length > longest; --length) {
                if (reading.text.endsWith(QStringView(secret).first(length))) {
                    longest = length;
                    break;
                }
            }
        }
        keep = std::min(keep, reading.rawStarts[std::size_t(reading.text.size() - longest)]);
    }
    line.truncate(keep);
    return line;
}

