// A Live set's XML as a plain element tree: Live writes nearly every value as an attribute, so names,
// attributes and children are almost all there is to it. The few elements that carry character data
// (a plug-in's saved state in <Buffer>, an old file reference's <Data>) keep it, so that a user's set
// read into the tree and written back loses nothing the engine did not change.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace cvl::helper {

struct LiveSetElement {
    QString name;
    std::vector<std::pair<QString, QString>> attributes; // in document order
    std::vector<LiveSetElement> children;
    // Character data other than the indentation between elements; empty for nearly every element.
    QString text;

    bool hasAttribute(const QString& key) const;
    QString attribute(const QString& key) const; // empty when absent
    void setAttribute(const QString& key, const QString& value); // appended when absent
    const LiveSetElement* child(const QString& childName) const; // the first one, or nullptr
    // A path of child names, "DeviceChain/Mixer/Tempo/Manual", first match at each step; nullptr
    // when any step is missing.
    const LiveSetElement* find(const QString& path) const;
    LiveSetElement* find(const QString& path);
    // The `Value` attribute of the element at `path`, or `fallback`.
    QString value(const QString& path, const QString& fallback = {}) const;
    // Sets the `Value` attribute of the element at `path`; false when there is no such element.
    bool setValue(const QString& path, const QString& value);
    std::vector<const LiveSetElement*> childrenNamed(const QString& childName) const;

    // Every element of the subtree, this one first, depth first in document order.
    void visit(const std::function<void(LiveSetElement&)>& visitor);
    void visit(const std::function<void(const LiveSetElement&)>& visitor) const;
};

// What a tree read from a file may cost. A set from elsewhere is read as hostile: nesting far beyond
// any set Live writes would exhaust the stack of whatever walks or frees the tree, and the tree costs
// many times its XML (each element is several allocations), so a small compressed file of tiny
// elements would otherwise hold gigabytes.
struct LiveSetTreeLimits {
    // Live's deepest elements sit a few dozen levels down, a little more in nested racks.
    int maxDepth = 512;
    // Estimated bytes the tree holds; a negative value takes the default for `xml`:
    // defaultTreeBudget().
    qint64 maxBytes = -1;

    // What a set of this much XML may cost: a real set's tree costs well under 12 times its XML.
    static qint64 defaultTreeBudget(qint64 xmlBytes) { return 16 * xmlBytes + (qint64(16) << 20); }
};

// Parses XML into a tree. LiveSetError: notALiveSet when the text is no XML at all, unreadable when
// it starts as a Live set (`<Ableton`) and breaks later, as a cut or damaged file does, or when it
// passes `limits`.
LiveSetElement parseLiveSetElementTree(const QByteArray& xml, LiveSetTreeLimits limits = {});

// How many trees this process has parsed. A set is parsed once per build whatever reads it; the
// tests hold the build to that through this count.
quint64 liveSetTreesParsed();

// The tree as Live writes a set: the XML declaration, one tab per level, `<X Value="…" />`.
QByteArray writeLiveSetElementTree(const LiveSetElement& root);

} // namespace cvl::helper
