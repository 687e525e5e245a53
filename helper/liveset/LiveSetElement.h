// A Live set's XML as a plain element tree: Live writes every value as an attribute, so names,
// attributes and children are all there is to it.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace cvl::helper {

struct LiveSetElement {
    QString name;
    std::vector<std::pair<QString, QString>> attributes; // in document order
    std::vector<LiveSetElement> children;

    bool hasAttribute(const QString& key) const;
    QString attribute(const QString& key) const; // empty when absent
    const LiveSetElement* child(const QString& childName) const; // the first one, or nullptr
    // A path of child names, "DeviceChain/Mixer/Tempo/Manual"; nullptr when any step is missing.
    const LiveSetElement* find(const QString& path) const;
    // The `Value` attribute of the element at `path`, or `fallback`.
    QString value(const QString& path, const QString& fallback = {}) const;
    std::vector<const LiveSetElement*> childrenNamed(const QString& childName) const;
};

// Parses XML into a tree. LiveSetError: notALiveSet when the text is no XML at all, unreadable when
// it starts as a Live set (`<Ableton`) and breaks later, as a cut or damaged file does.
LiveSetElement parseLiveSetElementTree(const QByteArray& xml);

} // namespace cvl::helper
