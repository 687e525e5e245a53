/*
 * Reads XML into a tree of elements held by value, looks up and edits nodes by slash-separated
 * paths, and writes the tree back as XML. Parsing charges each element and text against a memory
 * budget and a depth limit, and throws a LiveSetError instead of returning a partial tree. Lookups
 * return pointers into the children vectors, so adding or removing siblings can invalidate them.
 * The const and non-const forms of find and visit share one template each.
 */
#include "helper/liveset/LiveSetElement.h"

#include "helper/liveset/LiveSetError.h"
#include "helper/liveset/LiveSetXml.h"

#include <QXmlStreamReader>

#include <atomic>

namespace cvl::helper {

namespace {

// Takes the first child that matches each step and never backtracks: with two children A of which
// only the second holds a B, "A/B" finds nothing.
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

template <typename Element, typename Visitor> void visitTree(Element& top, const Visitor& visitor)
{
    // An explicit stack instead of recursion, so a deep tree cannot exhaust the call stack.
    std::vector<Element*> pending { &top };
    while (!pending.empty()) {
        Element* element = pending.back();
        pending.pop_back();
        // The visitor runs before the element's children are stacked, so it may change that
        // element's own children. Siblings are already on the stack by pointer, so changing the
        // parent's children here would leave those pointers dangling.
        visitor(*element);
        // Reversed onto the stack, so they come off in document order.
        for (auto child = element->children.rbegin(); child != element->children.rend(); ++child) {
            pending.push_back(&*child);
        }
    }
}

// What an element costs in memory, roughly: the node, its share of its parent's vector (which grows
// by half again), and each string's allocation.
qint64 stringCost(qsizetype length)
{
    // Two bytes for each UTF-16 unit plus 32 for the allocation: a 5-character name costs 42, an
    // empty string nothing.
    return length == 0 ? 0 : 32 + 2 * qint64(length);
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
    // A missing attribute and an empty one look alike here; hasAttribute tells them apart.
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
    // The fallback stands in for a missing element or a missing Value attribute; a Value that is
    // present but empty is returned as it is.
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
    // Adds the Value attribute when the element has none, but the path itself must exist: no
    // elements are created.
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
    visitTree(*this, visitor);
}

void LiveSetElement::visit(const std::function<void(const LiveSetElement&)>& visitor) const
{
    visitTree(*this, visitor);
}

std::vector<const LiveSetElement*> LiveSetElement::childrenNamed(const QString& childName) const
{
    // The pointers refer to this element's own children, so they hold only until that vector
    // changes.
    std::vector<const LiveSetElement*> found;
    for (const LiveSetElement& element : children) {
        if (element.name == childName) {
            found.push_back(&element);
        }
    }
    return found;
}

namespace {
std::atomic<quint64> treesParsed { 0 };
} // namespace

quint64 liveSetTreesParsed()
{
    return treesParsed.load(std::memory_order_relaxed);
}

LiveSetElement parseLiveSetElementTree(const QByteArray& xml, LiveSetTreeLimits limits)
{
    // Counted on entry, so parses that end in an exception count too. Relaxed order is enough
    // because the number guards no other data.
    treesParsed.fetch_add(1, std::memory_order_relaxed);
    // A negative maxBytes asks for the default budget, worked out from the size of the XML; zero
    // is a real budget, which the first element already exceeds.
    const qint64 budget = limits.maxBytes >= 0 ? limits.maxBytes : LiveSetTreeLimits::defaultTreeBudget(xml.size());
    qint64 cost = 0;
    const auto tooLarge = [] {
        return LiveSetError(LiveSetError::Kind::unreadable,
            QStringLiteral("The file is too large or too deeply nested to be a Live set."));
    };
    QXmlStreamReader reader(xml);
    LiveSetElement root;
    // The path from the root to the element being read; its size is the current depth.
    std::vector<LiveSetElement*> open;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Checked before the element is made: the tree never holds more than the limits.
            const QXmlStreamAttributes attributes = reader.attributes();
            // The node is charged at one and a half times its size for the spare room in its
            // parent's vector.
            cost += qint64(sizeof(LiveSetElement)) * 3 / 2 + stringCost(reader.qualifiedName().size())
                + (attributes.isEmpty() ? 0 : 32 + qint64(sizeof(std::pair<QString, QString>)) * attributes.size());
            for (const QXmlStreamAttribute& attribute : attributes) {
                cost += stringCost(attribute.qualifiedName().size()) + stringCost(attribute.value().size());
            }
            // The size is taken before this element is pushed, so a maxDepth of 1 admits the root
            // and refuses its first child.
            if (qsizetype(open.size()) >= limits.maxDepth || cost > budget) {
                throw tooLarge();
            }
            LiveSetElement* element = nullptr;
            if (open.empty()) {
                if (sawRoot) {
                    break; // a second root is an XML error the reader reports below
                }
                sawRoot = true;
                element = &root;
            } else {
                // Growing this vector may move the earlier siblings, but those are closed and no
                // longer in the open list, so the pointers kept there stay valid.
                open.back()->children.emplace_back();
                element = &open.back()->children.back();
            }
            element->name = reader.qualifiedName().toString();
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
            // Text may arrive in several pieces, each charged on its own and appended below.
            // Whitespace between elements is dropped, so the original indentation is not kept.
            cost += stringCost(reader.text().size());
            if (cost > budget) {
                throw tooLarge();
            }
            open.back()->text += reader.text();
        }
    }
    // The loop also ends on an XML error, so a tree cut short is caught here before it can be
    // returned. Empty input ends here as well, with no root seen.
    if (reader.hasError() || !sawRoot) {
        const QString reason = reader.hasError() ? reader.errorString() : QStringLiteral("no element");
        // A root read as Ableton before the error means a damaged set; anything else is reported
        // as not being a Live set at all.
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
    LiveSetXmlWriter out;
    out.declaration();
    out.tree(root);
    // This constructor copies the bytes, so the result outlives the local writer.
    return QByteArray(out.text().data(), static_cast<qsizetype>(out.text().size()));
}

} // namespace cvl::helper
