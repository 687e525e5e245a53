// A user's Live set held as an editable XML tree, so that a set can be built inside it and written
// back with everything the engine does not touch kept as it was: every element and attribute in
// order, and the character data Live keeps in a few elements (a plug-in's saved state in <Buffer>,
// an old file reference's <Data>), byte for byte.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace cvl::helper {

struct TemplateXmlNode {
    QString name;
    std::vector<std::pair<QString, QString>> attributes; // in document order
    std::vector<TemplateXmlNode> children;
    // Character data other than the indentation between elements; empty for nearly every element.
    QString text;

    [[nodiscard]] bool hasAttribute(const QString& key) const;
    [[nodiscard]] QString attribute(const QString& key) const; // empty when absent
    void setAttribute(const QString& key, const QString& value); // appended when absent

    // A path of child names ("DeviceChain/Mixer/Tempo/Manual"), first match at each step; nullptr
    // when a step is missing.
    [[nodiscard]] TemplateXmlNode* find(const QString& path);
    [[nodiscard]] const TemplateXmlNode* find(const QString& path) const;
    // The `Value` attribute of the element at `path`, or `fallback`.
    [[nodiscard]] QString value(const QString& path, const QString& fallback = {}) const;
    // Sets the `Value` attribute of the element at `path`; false when there is no such element.
    bool setValue(const QString& path, const QString& value);

    // Every element of the subtree, this one first, depth first in document order.
    void visit(const std::function<void(TemplateXmlNode&)>& visitor);
    void visit(const std::function<void(const TemplateXmlNode&)>& visitor) const;
};

// LiveSetError (unreadable) when the XML is damaged.
TemplateXmlNode parseTemplateXml(const QByteArray& xml);

// The tree as Live writes a set: the XML declaration, one tab per level, `<X Value="…" />`.
QByteArray writeTemplateXml(const TemplateXmlNode& root);

} // namespace cvl::helper
