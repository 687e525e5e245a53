#include "platform/linux/UpdateVersion.h"

#include <QList>

namespace cvl {

namespace {

enum class Kind { word, number };

struct Part {
    Kind kind;
    QString text; // a number without its leading zeros
};

// The normal form: the numbers and words of the text, in order. Separators only split the text
// ("1.2", "1-2" and "1 2" are one version; "1.", "1" and ".1." too), so comparing the normal
// forms element by element is an order over all texts, whatever their punctuation.
QList<Part> normalized(const QString& version)
{
    QList<Part> parts;
    bool split = true;
    for (const QChar c : version) {
        if (c.isPunct() || c.isSpace()) {
            split = true;
            continue;
        }
        const Kind kind = c.isDigit() ? Kind::number : Kind::word;
        if (!split && parts.last().kind == kind) {
            parts.last().text.append(c);
        } else {
            parts.append({ kind, QString(c) });
        }
        split = false;
    }
    for (Part& part : parts) {
        if (part.kind == Kind::number) {
            qsizetype zeros = 0;
            while (zeros + 1 < part.text.size() && part.text.at(zeros) == u'0') {
                ++zeros;
            }
            part.text.remove(0, zeros);
        }
    }
    return parts;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

int compareParts(const Part& a, const Part& b)
{
    // A number beats a word: "1.0.1" is newer than "1.0b".
    if (a.kind != b.kind) {
        return a.kind == Kind::number ? 1 : -1;
    }
    if (a.kind == Kind::number && a.text.size() != b.text.size()) {
        // Without leading zeros the longer number is the larger; texts may be longer than any
        // integer type holds.
        return a.text.size() < b.text.size() ? -1 : 1;
    }
    return sign(a.text.compare(b.text));
}

} // namespace

int UpdateVersion::compare(const QString& a, const QString& b)
{
    const QList<Part> left = normalized(a);
    const QList<Part> right = normalized(b);
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (const int order = compareParts(left[i], right[i]); order != 0) {
            return order;
        }
    }
    if (left.size() == right.size()) {
        return 0;
    }
    // One is the other with more after it. The end of a text ranks between a word and a number:
    // a further number makes it newer ("1.0.1" after "1.0"), a further word (a pre-release tag)
    // older ("1.0b" before "1.0").
    const bool leftLonger = left.size() > right.size();
    const Kind next = (leftLonger ? left : right)[common].kind;
    const int longerIsNewer = next == Kind::number ? 1 : -1;
    return leftLonger ? longerIsNewer : -longerIsNewer;
}

} // namespace cvl
