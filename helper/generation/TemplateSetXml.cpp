/*
 * Reads XML bytes into a tree of nodes, lets callers look up and change nodes by path, and writes
 * the tree back as indented UTF-8. Attributes and children keep their order through the round
 * trip, while comments and whitespace-only text are dropped on reading and the indentation is made
 * anew on writing. Each node holds its children by value, so a pointer returned by a lookup is
 * good only until the child list it points into changes.
 */
#include "helper/generation/TemplateSetXml.h"

#include "helper/liveset/LiveSetError.h"

#include <QXmlStreamReader>

namespace cvl::helper {

namespace {

// Shared by both find overloads: Node is deduced as const or not, and the result follows. Each
// step takes the first child of that name and never goes back, so "A/B" gives null when the first
// A has no B, even if a second A has one.
template <typename Node> Node* findIn(Node* current, const QString& path)
{
    for (const QStringView step : QStringView(path).split(u'/')) {
        Node* next = nullptr;
        for (auto& element : current->children) {
            if (element.name == step) {
                next = &element;
                break;
            }
        }
        if (next == nullptr) {
            return nullptr;
        }
        current = next;
    }
    return current;
}

// Going byte by byte is sound because every byte of a multi-byte UTF-8 character is 0x80 or above
// and so matches none of these cases.
void appendEscaped(QByteArray& out, const QString& value, bool attribute)
{
    const QByteArray utf8 = value.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        // A parser turns a raw line break or tab inside an attribute into a space: kept as references.
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        case '\r':
            // A reference in text as well as in attributes, since a parser turns a raw carriage
            // return into a line feed.
            out += "&#13;";
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        default:
            out += c;
        }
    }
}

void writeNode(QByteArray& out, const TemplateXmlNode& node, int depth)
{
    out.append(QByteArray(depth, '\t'));
    out += '<';
    out += node.name.toUtf8();
    for (const auto& [key, value] : node.attributes) {
        out += ' ';
        out += key.toUtf8();
        out += "=\"";
        appendEscaped(out, value, true);
        out += '"';
    }
    if (node.children.empty() && node.text.isEmpty()) {
        out += " />\n";
        return;
    }
    out += '>';
    // Text goes right after the start tag, ahead of the children, as the tree does not record
    // where among them it stood.
    if (!node.text.isEmpty()) {
        appendEscaped(out, node.text, false);
    }
    if (!node.children.empty()) {
        out += '\n';
        for (const TemplateXmlNode& child : node.children) {
            writeNode(out, child, depth + 1);
        }
        out.append(QByteArray(depth, '\t'));
    }
    out += "</";
    out += node.name.toUtf8();
    out += ">\n";
}

} // namespace

// Tells an attribute that is present but empty from one that is missing; attribute() returns an
// empty string for both.
bool TemplateXmlNode::hasAttribute(const QString& key) const
{
    for (const auto& [name, value] : attributes) {
        if (name == key) {
            return true;
        }
    }
    return false;
}

QString TemplateXmlNode::attribute(const QString& key) const
{
    for (const auto& [name, value] : attributes) {
        if (name == key) {
            return value;
        }
    }
    return {};
}

void TemplateXmlNode::setAttribute(const QString& key, const QString& value)
{
    for (auto& [name, current] : attributes) {
        if (name == key) {
            current = value;
            return;
        }
    }
    // A new key goes last; an existing one was changed in place above, which keeps the order.
    attributes.emplace_back(key, value);
}

TemplateXmlNode* TemplateXmlNode::find(const QString& path)
{
    return findIn(this, path);
}

const TemplateXmlNode* TemplateXmlNode::find(const QString& path) const
{
    return findIn(this, path);
}

QString TemplateXmlNode::value(const QString& path, const QString& fallback) const
{
    const TemplateXmlNode* element = find(path);
    // The fallback covers a missing element and a missing Value attribute, but Value="" is
    // returned as the empty string.
    return element != nullptr && element->hasAttribute(QStringLiteral("Value"))
        ? element->attribute(QStringLiteral("Value"))
        : fallback;
}

bool TemplateXmlNode::setValue(const QString& path, const QString& value)
{
    TemplateXmlNode* element = find(path);
    // Missing elements are not created, so false means that nothing was changed.
    if (element == nullptr) {
        return false;
    }
    element->setAttribute(QStringLiteral("Value"), value);
    return true;
}

void TemplateXmlNode::visit(const std::function<void(TemplateXmlNode&)>& visitor)
{
    // The node comes before its children, so the visitor may change the child list of the node it
    // is given, but not that of a parent still being looped over.
    visitor(*this);
    for (TemplateXmlNode& child : children) {
        child.visit(visitor);
    }
}

void TemplateXmlNode::visit(const std::function<void(const TemplateXmlNode&)>& visitor) const
{
    visitor(*this);
    for (const TemplateXmlNode& child : children) {
        child.visit(visitor);
    }
}

TemplateXmlNode parseTemplateXml(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    TemplateXmlNode root;
    // The path from the root to the current element. Adding a child may move its earlier siblings,
    // but those are closed and off this stack by then, so the pointers here stay valid.
    std::vector<TemplateXmlNode*> open;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            TemplateXmlNode* element = nullptr;
            if (open.empty()) {
                if (sawRoot) {
                    break;
                }
                sawRoot = true;
                element = &root;
            } else {
                open.back()->children.emplace_back();
                element = &open.back()->children.back();
            }
            element->name = reader.qualifiedName().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            element->attributes.reserve(static_cast<std::size_t>(attributes.size()));
            for (const QXmlStreamAttribute& attribute : attributes) {
                element->attributes.emplace_back(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            open.push_back(element);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!open.empty()) {
                open.pop_back();
            }
        } else if (token == QXmlStreamReader::Characters && !open.empty() && !reader.isWhitespace()) {
            open.back()->text += reader.text();
        }
    }
    // An error, a cut-off file included, also ends the loop, so a half-filled tree is thrown away
    // here.
    if (reader.hasError() || !sawRoot) {
        throw LiveSetError(LiveSetError::Kind::unreadable,
            QStringLiteral("The Live set is damaged (XML error at line %1: %2).")
                .arg(reader.lineNumber())
                .arg(reader.hasError() ? reader.errorString() : QStringLiteral("no element")));
    }
    return root;
}

QByteArray writeTemplateXml(const TemplateXmlNode& root)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    writeNode(out, root, 0);
    return out;
}

} // namespace cvl::helper
