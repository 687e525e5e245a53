#include "helper/generation/CarryNames.h"

#include <QDir>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// Windows gives these names to devices, whatever extension follows them.
bool windowsDeviceName(const QString& name)
{
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed { u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s, u"CONIN$"_s, u"CONOUT$"_s };
    if (fixed.contains(stem)) {
        return true;
    }
    if (stem.size() == 4 && (stem.startsWith(u"COM"_s) || stem.startsWith(u"LPT"_s))) {
        const QChar n = stem.at(3);
        return (n >= u'0' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
    }
    return false;
}

// At most `length` UTF-16 units, cut between whole characters (an accent stays with its letter).
QString cutToLength(const QString& text, qsizetype length)
{
    if (text.size() <= length) {
        return text;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0 && at <= length; at = graphemes.toNextBoundary()) {
        cut = at;
    }
    return text.left(cut);
}

// Windows drops trailing dots and spaces from a name; the name would no longer be the one written.
QString trimmedForWindows(QString text)
{
    while (!text.isEmpty() && (text.endsWith(u'.') || text.at(text.size() - 1).isSpace())) {
        text.chop(1);
    }
    while (!text.isEmpty() && text.at(0).isSpace()) {
        text.remove(0, 1);
    }
    return text;
}

// Two names one file system of the three would take for the same: case and normalisation blind.
QString nameKey(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// Reserved and control characters as "_".
QString withoutReservedCharacters(const QString& wanted)
{
    QString name;
    for (const QChar c : wanted.normalized(QString::NormalizationForm_C)) {
        static const QString reserved = u"<>:\"/\\|?*"_s;
        if (reserved.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            name.append(u'_');
        } else {
            name.append(c);
        }
    }
    return name;
}

} // namespace

QString portableFileName(const QString& wanted, qsizetype maxLength, const QString& fallback, bool keepExtension)
{
    QString name = trimmedForWindows(withoutReservedCharacters(wanted));
    // A leading dot hides a file on macOS and Linux.
    while (name.startsWith(u'.')) {
        name.remove(0, 1);
    }
    name = trimmedForWindows(name);
    QString extension;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (keepExtension && dot > 0 && name.size() - dot <= 10) {
        extension = name.mid(dot);
        name = trimmedForWindows(name.left(dot));
    }
    if (name.isEmpty()) {
        name = fallback;
    }
    if (windowsDeviceName(name)) {
        name.append(u'_');
    }
    name = trimmedForWindows(cutToLength(name, std::max<qsizetype>(1, maxLength - extension.size())));
    if (name.isEmpty() || windowsDeviceName(name)) {
        name = fallback;
    }
    return name + extension;
}

CarryNames::CarryNames(QString projectFolder, std::function<bool(const QString& relative)> leftover)
    : projectFolder_(std::move(projectFolder))
    , leftover_(std::move(leftover))
{
}

bool CarryNames::take(const QString& parentKey, const QString& name)
{
    return takenKeys_.insert(parentKey + u'/' + nameKey(name)).second;
}

void CarryNames::takeExisting(const QString& parent, const QString& parentKey)
{
    if (!scannedFolders_.insert(parentKey).second) {
        return;
    }
    const QDir existing(projectFolder_ + u'/' + parent);
    for (const QString& name :
        existing.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // What a carry that was cut off left is this carry's to take again.
        if (!leftover_ || !leftover_(parent + u'/' + name)) {
            take(parentKey, name);
        }
    }
}

QString CarryNames::unique(
    const QString& parent, const QString& wanted, qsizetype maxLength, const QString& fallback, bool isFile)
{
    const QString base = portableFileName(wanted, maxLength, fallback, isFile);
    const qsizetype dot = isFile ? base.lastIndexOf(u'.') : -1;
    const QString stem = dot > 0 ? base.left(dot) : base;
    const QString extension = dot > 0 ? base.mid(dot) : QString();
    const QString parentKey = nameKey(parent);
    // Names already in a project folder that was there before are taken as well, case-blind.
    takeExisting(parent, parentKey);
    for (int n = 1;; ++n) {
        QString candidate = base;
        if (n > 1) {
            const QString suffix = u" (%1)"_s.arg(n);
            candidate = trimmedForWindows(cutToLength(stem, maxLength - suffix.size() - extension.size())) + suffix
                + extension;
        }
        if (take(parentKey, candidate)) {
            return candidate;
        }
    }
}

} // namespace cvl::helper
