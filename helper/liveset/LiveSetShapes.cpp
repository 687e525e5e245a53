#include "helper/liveset/LiveSetShapes.h"

#include <QFileInfo>

#include <algorithm>
#include <initializer_list>

namespace cvl::helper {

namespace {

QString text(const char* literal)
{
    return QString::fromUtf8(literal);
}

LiveSetElement valueElement(const QString& name, const QString& value)
{
    return { name, { { text("Value"), value } }, {}, {} };
}

bool named(const LiveSetElement& element, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return element.name == text(name); });
}

// Puts `child` after the last child named `after` (or first, when there is none), unless one of its
// name is there already.
void insertAfter(LiveSetElement& parent, const QString& after, LiveSetElement child)
{
    if (parent.child(child.name) != nullptr) {
        return;
    }
    auto at = parent.children.begin();
    for (auto it = parent.children.begin(); it != parent.children.end(); ++it) {
        if (it->name == after) {
            at = it + 1;
        }
    }
    parent.children.insert(at, std::move(child));
}

// Live 10's file reference: the relative path as a list of folders, the absolute one as hex UTF-16
// `Data`. A file outside the project folder is found by that path.
LiveSetElement live10FileRef(const LiveSetElement& fileRef)
{
    const QString path = fileRef.value(text("Path"));
    const QString relative = fileRef.value(text("RelativePath"));
    const bool inProject = fileRef.value(text("RelativePathType")) == text("3") && !relative.isEmpty();
    LiveSetElement folders { text("RelativePath"), {}, {}, {} };
    if (inProject) {
        const QStringList steps = relative.split(u'/', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
            folders.children.push_back({ text("RelativePathElement"),
                { { text("Id"), QString::number(i) }, { text("Dir"), steps.at(i) } }, {}, {} });
        }
    }
    LiveSetElement pathHint = folders;
    pathHint.name = text("PathHint");
    LiveSetElement searchHint { text("SearchHint"), {},
        { pathHint, valueElement(text("FileSize"), fileRef.value(text("OriginalFileSize"), text("0"))),
            valueElement(text("Crc"), text("0")), valueElement(text("MaxCrcSize"), text("16384")),
            valueElement(text("HasExtendedInfo"), text("true")) },
        {} };
    return { text("FileRef"), {},
        { valueElement(text("HasRelativePath"), inProject ? text("true") : text("false")),
            valueElement(text("RelativePathType"), inProject ? text("3") : text("0")), folders,
            valueElement(text("Name"), QFileInfo(path).fileName()),
            valueElement(text("Type"), fileRef.value(text("Type"), text("2"))),
            LiveSetElement { text("Data"), {}, {}, live10PathData(path) },
            valueElement(text("RefersToFolder"), text("false")), searchHint, valueElement(text("LivePackName"), {}),
            valueElement(text("LivePackId"), {}) },
        {} };
}

// An arrangement clip: the follow action as Live 10 kept it, five flat values with the chances as
// 0..1 and no action by default; no take.
void live10Clip(LiveSetElement& clip)
{
    std::vector<LiveSetElement> children;
    for (LiveSetElement& child : clip.children) {
        if (child.name == text("TakeId")) {
            continue;
        }
        if (child.name == text("FollowAction")) {
            children.push_back(valueElement(text("FollowTime"), child.value(text("FollowTime"), text("4"))));
            children.push_back(valueElement(text("FollowActionA"), text("0")));
            children.push_back(valueElement(text("FollowActionB"), text("0")));
            children.push_back(valueElement(text("FollowChanceA"), text("1")));
            children.push_back(valueElement(text("FollowChanceB"), text("0")));
            continue;
        }
        children.push_back(std::move(child));
    }
    clip.children = std::move(children);
}

void removeChildren(LiveSetElement& parent, std::initializer_list<const char*> names)
{
    std::erase_if(parent.children, [&](const LiveSetElement& child) { return named(child, names); });
}

} // namespace

void toLive10Shape(LiveSetElement& subtree)
{
    subtree.visit([](LiveSetElement& node) {
        if (node.name == text("AudioClip") || node.name == text("MidiClip")) {
            live10Clip(node);
        } else if (node.name == text("Scene")) {
            removeChildren(
                node, { "FollowAction", "Tempo", "IsTempoEnabled", "TimeSignatureId", "IsTimeSignatureEnabled" });
        } else if (named(node,
                       { "AudioTrack", "MidiTrack", "GroupTrack", "ReturnTrack", "MasterTrack", "PreHearTrack" })) {
            removeChildren(node, { "TakeLanes", "LinkedTrackGroupId" });
        } else if (node.name == text("LiveSet")) {
            removeChildren(node, { "LinkedTrackGroups" });
        }
        for (LiveSetElement& child : node.children) {
            if (child.name == text("Color") && child.hasAttribute(text("Value")) && child.children.empty()) {
                child.name = text("ColorIndex");
            } else if (child.name == text("FileRef") && child.child(text("Path")) != nullptr) {
                child = live10FileRef(child);
            }
        }
    });
}

QString live10PathData(const QString& path)
{
    QByteArray utf16;
    for (const QChar c : path + QChar(0)) {
        utf16.append(static_cast<char>(c.unicode() & 0xff));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    return QString::fromLatin1(utf16.toHex().toUpper());
}

QString live10PathFromData(const QString& data)
{
    // No path is longer than Windows' 32767 UTF-16 units; anything longer is not one.
    constexpr qsizetype longestPath = 32767;
    QByteArray hex;
    hex.reserve(std::min<qsizetype>(data.size(), (longestPath + 1) * 4));
    for (const QChar c : data) {
        if (c.isSpace()) {
            continue;
        }
        const bool digit = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!digit || hex.size() >= (longestPath + 1) * 4) {
            return {};
        }
        hex.append(static_cast<char>(c.unicode()));
    }
    if (hex.isEmpty() || hex.size() % 4 != 0) {
        return {};
    }
    const QByteArray bytes = QByteArray::fromHex(hex);
    QString path;
    path.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0) {
            break;
        }
        path.append(QChar(unit));
    }
    // A path has no control characters and no half of a surrogate pair.
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return {};
        }
        if (c.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return {};
        }
    }
    path.replace(u'\\', u'/');
    const bool posix = path.startsWith(u'/');
    const bool drive = path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 0x80
        && path.at(1) == u':' && path.at(2) == u'/';
    return posix || drive ? path : QString();
}

int liveSchemaBuild(const QString& minorVersion)
{
    const qsizetype underscore = minorVersion.indexOf(u'_');
    bool ok = false;
    const int build = underscore < 0 ? 0 : minorVersion.mid(underscore + 1).toInt(&ok);
    return ok ? build : 0;
}

void toLive12ReleaseShape(LiveSetElement& subtree, int schemaBuild)
{
    const bool live123 = schemaBuild >= 12300;
    const bool live124 = schemaBuild >= 12400;
    subtree.visit([&](LiveSetElement& node) {
        if (live123 && node.name == text("FileRef") && node.child(text("Path")) != nullptr) {
            insertAfter(node, text("OriginalCrc"), valueElement(text("SourceHint"), {}));
        } else if (live123 && named(node, { "Mixer", "MainSequencer", "FreezeSequencer", "AudioSequencer" })) {
            insertAfter(node, text("MpePitchBendUsesTuning"), valueElement(text("ViewData"), text("{}")));
        } else if (live124 && (node.name == text("AudioClip") || node.name == text("MidiClip"))) {
            insertAfter(node, text("ScaleInformation"),
                LiveSetElement { text("AutomationEnvelopesListWrapper"), { { text("LomId"), text("0") } }, {}, {} });
        }
    });
}

void toLive11ReleaseShape(LiveSetElement& subtree, int schemaBuild)
{
    if (schemaBuild < 436) {
        return;
    }
    subtree.visit([](LiveSetElement& node) {
        if (node.name.endsWith(text("Routing")) && node.child(text("Target")) != nullptr) {
            insertAfter(node, text("LowerDisplayString"),
                LiveSetElement { text("MpeSettings"), {},
                    { valueElement(text("ZoneType"), text("0")), valueElement(text("FirstNoteChannel"), text("1")),
                        valueElement(text("LastNoteChannel"), text("15")) },
                    {} });
        }
    });
}

} // namespace cvl::helper
