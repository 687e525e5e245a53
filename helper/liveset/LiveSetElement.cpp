#include "helper/liveset/LiveSetElement.h"

#include "helper/liveset/LiveSetError.h"

#include <QXmlStreamReader>

namespace cvl::helper {

namespace {

template <typename Element> Element* findIn(Element* current, const QString& path)
{
    for (const QStringView step : QStringView(path).split(u'/')) {
        Element* next = nullptr;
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

void writeElement(QByteArray& out, const LiveSetElement& element, int depth)
{
    out.append(QByteArray(depth, '\t'));
    out += '<';
    out += element.name.toUtf8();
    for (const auto& [key, value] : element.attributes) {
        out += ' ';
        out += key.toUtf8();
        out += "=\"";
        appendEscaped(out, value, true);
        out += '"';
    }
    if (element.children.empty() && element.text.isEmpty()) {
        out += " />\n";
        return;
    }
    out += '>';
    appendEscaped(out, element.text, false);
    if (!element.children.empty()) {
        out += '\n';
        for (const LiveSetElement& child : element.children) {
            writeElement(out, child, depth + 1);
        }
        out.append(QByteArray(depth, '\t'));
    }
    out += "</";
    out += element.name.toUtf8();
    out += ">\n";
}

} // namespace

bool LiveSetElement::hasAttribute(const QString& key) const
{
    for (const auto& [name, value] : attributes) {
        if (name == key) {
            return true;
        }
    }
    return false;
}

QString LiveSetElement::attribute(const QString& key) const
{
    for (const auto& [name, value] : attributes) {
        if (name == key) {
            return value;
        }
    }
    return {};
}

const LiveSetElement* LiveSetElement::child(const QString& childName) const
{
    for (const LiveSetElement& element : children) {
        if (element.name == childName) {
            return &element;
        }
    }
    return nullptr;
}

const LiveSetElement* LiveSetElement::find(const QString& path) const
{
    return findIn(this, path);
}

LiveSetElement* LiveSetElement::find(const QString& path)
{
    return findIn(this, path);
}

QString LiveSetElement::value(const QString& path, const QString& fallback) const
{
    const LiveSetElement* element = find(path);
    return element != nullptr && element->hasAttribute(QStringLiteral("Value"))
        ? element->attribute(QStringLiteral("Value"))
        : fallback;
}

bool LiveSetElement::setValue(const QString& path, const QString& value)
{
    LiveSetElement* element = find(path);
    if (element == nullptr) {
        return false;
    }
    element->setAttribute(QStringLiteral("Value"), value);
    return true;
}

void LiveSetElement::setAttribute(const QString& key, const QString& value)
{
    for (auto& [name, current] : attributes) {
        if (name == key) {
            current = value;
            return;
        }
    }
    attributes.emplace_back(key, value);
}

void LiveSetElement::visit(const std::function<void(LiveSetElement&)>& visitor)
{
    visitor(*this);
    for (LiveSetElement& element : children) {
        element.visit(visitor);
    }
}

void LiveSetElement::visit(const std::function<void(const LiveSetElement&)>& visitor) const
{
    visitor(*this);
    for (const LiveSetElement& element : children) {
        element.visit(visitor);
    }
}

std::vector<const LiveSetElement*> LiveSetElement::childrenNamed(const QString& childName) const
{
    std::vector<const LiveSetElement*> found;
    for (const LiveSetElement& element : children) {
        if (element.name == childName) {
            found.push_back(&element);
        }
    }
    return found;
}

LiveSetElement parseLiveSetElementTree(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    LiveSetElement root;
    std::vector<LiveSetElement*> open;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            LiveSetElement* element = nullptr;
            if (open.empty()) {
                if (sawRoot) {
                    break; // a second root is an XML error the reader reports below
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
    if (reader.hasError() || !sawRoot) {
        const QString reason = reader.hasError() ? reader.errorString() : QStringLiteral("no element");
        if (sawRoot && root.name == QLatin1String("Ableton")) {
            throw LiveSetError(LiveSetError::Kind::unreadable,
                QStringLiteral("The Live set is damaged (XML error at line %1: %2).")
                    .arg(reader.lineNumber())
                    .arg(reason));
        }
        throw LiveSetError(
            LiveSetError::Kind::notALiveSet, QStringLiteral("The file is not a Live set (%1).").arg(reason));
    }
    return root;
}

QByteArray writeLiveSetElementTree(const LiveSetElement& root)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    writeElement(out, root, 0);
    return out;
}

} // namespace cvl::helper
