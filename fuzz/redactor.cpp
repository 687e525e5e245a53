// The redaction rules: whatever the text, no e-mail address and no bearer credential survives
// scrubbing, and a secret of each kind the rules know (an OAuth credential in a query, a JWT, a
// long hex digest, an authorization header, a bearer credential, an e-mail address, a path in a
// home folder, under a mount point or anywhere else) leaves no part of itself, whatever text
// stands around it. The input is read both as UTF-8 and as raw UTF-16 (which reaches lone
// surrogates); and, its first byte picking a secret and the separators, as the text before and
// after that secret (split at the first NUL byte).

#include "analytics/EventRedactor.h"
#include "support/text/Utf16.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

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
    static const QRegularExpression pattern(
        QStringLiteral("(?i)(bearer)\\s+(?!bearer\\s|(?:proxy-)?authorization\\s*[:=])([A-Za-z0-9._~+/\\-]+)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// A bearer credential: the scheme word as headers write it with any token, or in another casing
// with a token that is no plain lower-case word (prose such as "missing bearer token."). The scheme
// word itself, written twice, and the name of an authorization header are no token.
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

void leak(const QString& output)
{
    std::fprintf(stderr, "leak: %s\n", qPrintable(output));
    std::abort();
}

void checkScrubbed(const QString& input)
{
    const QString output = EventRedactor::scrub(input);
    // A text the expression engine cannot read would hide a leak from the check as well.
    if (!cvl::text::isWellFormedUtf16(output) || emailPattern().match(output).hasMatch()
        || holdsBearerCredential(output)) {
        leak(output);
    }
}

// A secret as a log line would hold it, and the parts of it that must not be left.
struct Secret {
    QString text;
    QStringList parts;
};

const std::vector<Secret>& secrets()
{
    static const std::vector<Secret> list {
        { u"access_token=tKn4Q7x9ZzW"_s, { u"tKn4Q7x9ZzW"_s } },
        { u"https://svc.test/cb?state=1&refresh_token=rF5hT0k3nQv&x=2"_s, { u"rF5hT0k3nQv"_s } },
        { u"client_secret=cL13ntS3cr3t#frag"_s, { u"cL13ntS3cr3t"_s } },
        { u"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c2VyMSJ9.SflKxwRJSMeKKF2QT4fwpM"_s,
            { u"eyJzdWIiOiJ1c2VyMSJ9"_s, u"SflKxwRJSMeKKF2QT4fwpM"_s } },
        { u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b"_s, { u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b"_s } },
        { u"D41D8CD98F00B204E9800998ECF8427E"_s, { u"D41D8CD98F00B204E9800998ECF8427E"_s } },
        { u"Authorization: Basic dXNlcjpwYXNzd29yZA=="_s, { u"dXNlcjpwYXNzd29yZA"_s } },
        { u"Bearer 4uThT0k3n.xyz-9"_s, { u"4uThT0k3n.xyz-9"_s } },
        { u"zorvath.q@example.org"_s, { u"zorvath.q"_s } },
        { u"/home/zorvath/Worship Sets/sunday mix.als"_s, { u"zorvath"_s, u"Worship Sets"_s, u"sunday mix"_s } },
        { u"~/Qmusicz/Stems Folder/x.wav"_s, { u"Qmusicz"_s, u"Stems Folder"_s } },
        { u"/Users/zorvath/Music/Ableton"_s, { u"zorvath"_s } },
        { u"/media/zorvath/USB Stick/stems"_s, { u"zorvath"_s, u"USB Stick"_s } },
        { u"/opt/Zorvalib/StemsBank/a.wav"_s, { u"Zorvalib"_s, u"StemsBank"_s } },
    };
    return list;
}

const QStringList& separators()
{
    static const QStringList list { u" "_s, u"\n"_s, u"\t"_s, u"\""_s, u"'"_s, u"("_s, u")"_s, u","_s };
    return list;
}

// The secret picked by `selector`, between the two texts: no part of it is left.
void checkSecretBetween(uint8_t selector, const QString& before, const QString& after)
{
    const Secret& secret = secrets()[selector % secrets().size()];
    // Texts around that hold a part themselves would leave it without any fault of the rules.
    for (const QString& part : secret.parts) {
        if (before.contains(part) || after.contains(part)) {
            return;
        }
    }
    const QString& open = separators()[(selector / secrets().size()) % separators().size()];
    const QString& close = separators()[(selector / 7) % separators().size()];
    const QString output = EventRedactor::scrub(before + open + secret.text + close + after);
    for (const QString& part : secret.parts) {
        if (output.contains(part)) {
            leak(output);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkScrubbed(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    QString utf16(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), data, size / 2 * sizeof(QChar));
    checkScrubbed(utf16);
    if (size > 0) {
        const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
        const qsizetype split = rest.indexOf('\0');
        const QString before = QString::fromUtf8(split < 0 ? rest : rest.left(split));
        const QString after = split < 0 ? QString() : QString::fromUtf8(rest.mid(split + 1));
        checkSecretBetween(data[0], before, after);
    }
    return 0;
}
