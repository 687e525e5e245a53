#include "platform/linux/UpdateVersion.h"

#include <QList>

namespace cvl {

namespace {

enum class Kind { number, word, separator };

struct Part {
    Kind kind;
    QString text;
};

Kind kindOf(QChar c)
{
    if (c.isDigit()) {
        return Kind::number;
    }
    if (c.isPunct() || c.isSpace()) {
        return Kind::separator;
    }
    return Kind::word;
}

QList<Part> split(const QString& version)
{
    QList<Part> parts;
    for (const QChar c : version.trimmed()) {
        const Kind kind = kindOf(c);
        // Every separator stands alone; numbers and words run on.
        if (!parts.isEmpty() && parts.last().kind == kind && kind != Kind::separator) {
            parts.last().text.append(c);
        } else {
            parts.append({ kind, QString(c) });
        }
    }
    return parts;
}

int compareNumbers(const QString& a, const QString& b)
{
    // Leading zeros do not count, and the texts may be longer than any integer type holds.
    QString left = a;
    QString right = b;
    while (left.size() > 1 && left.startsWith(u'0')) {
        left.remove(0, 1);
    }
    while (right.size() > 1 && right.startsWith(u'0')) {
        right.remove(0, 1);
    }
    if (left.size() != right.size()) {
        return left.size() < right.size() ? -1 : 1;
    }
    return left.compare(right);
}

} // namespace

int UpdateVersion::compare(const QString& a, const QString& b)
{
    const QList<Part> left = split(a);
    const QList<Part> right = split(b);
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const Part& l = left[i];
        const Part& r = right[i];
        if (l.kind == r.kind) {
            int order = 0;
            switch (l.kind) {
            case Kind::number:
                order = compareNumbers(l.text, r.text);
                break;
            case Kind::word:
                order = l.text.compare(r.text);
                break;
            case Kind::separator:
                break; // "1.2" and "1-2" are the same version
            }
            if (order != 0) {
                return order < 0 ? -1 : 1;
            }
            continue;
        }
        // Different kinds: a number beats a word or a separator, a separator beats a word; so
        // "1.0.1" is newer than "1.0b" and "1.0-beta".
        if (l.kind == Kind::number) {
            return 1;
        }
        if (r.kind == Kind::number) {
            return -1;
        }
        return l.kind == Kind::separator ? 1 : -1;
    }
    if (left.size() == right.size()) {
        return 0;
    }
    // One is the other with more after it: more numbers make it newer, a trailing word (a
    // pre-release tag) older.
    const bool leftLonger = left.size() > right.size();
    const QList<Part>& longer = leftLonger ? left : right;
    Kind next = longer[common].kind;
    if (next == Kind::separator) {
        if (common + 1 == longer.size()) {
            return 0; // "1.0." is "1.0"
        }
        next = longer[common + 1].kind;
    }
    const int longerIsNewer = next == Kind::word ? -1 : 1;
    return leftLonger ? longerIsNewer : -longerIsNewer;
}

} // namespace cvl
