#include "helper/liveset/LiveSetElement.h"

#include "helper/liveset/LiveSetError.h"

#include <QXmlStreamReader>

namespace cvl::helper {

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
    const LiveSetElement* current = this;
    for (const QStringView step : QStringView(path).split(u'/')) {
        const LiveSetElement* next = nullptr;
        for (const LiveSetElement& element : current->children) {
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

QString LiveSetElement::value(const QString& path, const QString& fallback) const
{
    const LiveSetElement* element = find(path);
    return element != nullptr && element->hasAttribute(QStringLiteral("Value")) ? element->attribute(QStringLiteral("Value"))
                                                                                 : fallback;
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
            element->name = reader.name().toString();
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
        }
    }
    if (reader.hasError() || !sawRoot) {
        const QString reason = reader.hasError() ? reader.errorString() : QStringLiteral("no element");
        if (sawRoot && root.name == QLatin1String("Ableton")) {
            throw LiveSetError(LiveSetError::Kind::unreadable,
                QStringLiteral("The Live set is damaged (XML error at line %1: %2).").arg(reader.lineNumber()).arg(reason));
        }
        throw LiveSetError(LiveSetError::Kind::notALiveSet, QStringLiteral("The file is not a Live set (%1).").arg(reason));
    }
    return root;
}

} // namespace cvl::helper
