/*
 * Turns a stream of elements into a set's XML, as text held in memory, as text passed in chunks to
 * a compressor, or as an element tree. Which of these a writer does is fixed when it is made: with
 * a root element the calls build nodes, otherwise they append to a buffer. The output calls other
 * than finish() have a branch for both or rest on calls that do, so the same building code serves
 * either. Text for a compressor leaves the buffer between elements, and the tail goes with
 * finish(), which has to come last.
 */
#include "helper/liveset/LiveSetXml.h"

#include <vector>

namespace cvl::helper {

QByteArray liveSetText(const QString& value)
{
    QString clean;
    clean.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A whole pair is taken here and `++i` steps over its second half, so a surrogate that
        // gets past this test is a lone one.
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            clean.append(c);
            clean.append(value.at(++i));
            continue;
        }
        if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            continue;
        }
        // Comes before the control character test, which would drop the tab: "Verse\t1" becomes
        // "Verse 1", not "Verse1".
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            clean.append(u' ');
            continue;
        }
        if (c.unicode() < 0x20) {
            continue;
        }
        clean.append(c);
    }
    return clean.toUtf8();
}

QByteArray liveSetFileOf(const LiveSetElement& root)
{
    LiveSetGzipPieces pieces;
    const int piece = pieces.begin();
    LiveSetXmlWriter out(0, &pieces);
    out.declaration();
    out.tree(root);
    // Hands over what is still below the spill size; without it the end of the document would be
    // missing from the piece.
    out.finish();
    const int order[] = { piece };
    return pieces.file(order);
}

LiveSetXmlWriter::LiveSetXmlWriter(int depth, LiveSetGzipPieces* sink)
    : depth_(depth)
    , sink_(sink)
{
    // spill() looks at the size after an element is written, so the buffer runs past the limit by
    // up to that element; the extra 4096 bytes usually absorb it without a reallocation.
    if (sink_) {
        out_.reserve(spillSize + 4096);
    }
}

LiveSetXmlWriter::LiveSetXmlWriter(LiveSetElement& root)
    : root_(&root)
{
}

void LiveSetXmlWriter::declaration()
{
    if (root_ == nullptr) {
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    }
}

// The new element goes to the end of the innermost open one, or is the root when none is open. The
// pointers in `open_` hold because a list of children grows only while its owner is innermost,
// when none of those children is open.
LiveSetElement& LiveSetXmlWriter::newElement(std::string_view name, Attributes attributes)
{
    LiveSetElement* element = root_;
    if (!open_.empty()) {
        open_.back()->children.emplace_back();
        element = &open_.back()->children.back();
    }
    element->name = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    element->attributes.reserve(attributes.size());
    for (const auto& [key, value] : attributes) {
        element->attributes.emplace_back(
            QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())), QString::fromUtf8(value));
    }
    return *element;
}

// In text mode this passes to tree(), which comes back here only in tree mode, so the two cannot
// call each other in a loop.
void LiveSetXmlWriter::adopt(LiveSetElement element)
{
    if (root_ != nullptr) {
        if (open_.empty()) {
            *root_ = std::move(element);
        } else {
            open_.back()->children.push_back(std::move(element));
        }
        return;
    }
    tree(element);
}

// Has to be matched by a close(): the level raised here indents the children, and over a tree the
// pointer pushed makes this the parent of what follows.
void LiveSetXmlWriter::open(std::string_view name, Attributes attributes)
{
    if (root_ != nullptr) {
        open_.push_back(&newElement(name, attributes));
        return;
    }
    start(name, attributes);
    out_ += ">\n";
    ++depth_;
    spill();
}

// The caller gives the name it opened. Text mode writes it as it stands, while a tree just leaves
// its innermost open element.
void LiveSetXmlWriter::close(std::string_view name)
{
    if (root_ != nullptr) {
        open_.pop_back();
        return;
    }
    --depth_;
    indent();
    out_ += "</";
    out_.append(name);
    out_ += ">\n";
    spill();
}

void LiveSetXmlWriter::empty(std::string_view name, Attributes attributes)
{
    if (root_ != nullptr) {
        newElement(name, attributes);
        return;
    }
    start(name, attributes);
    out_ += " />\n";
    spill();
}

// Tags and text share one line, since a line break or indent inside would become part of the
// character data.
void LiveSetXmlWriter::textElement(std::string_view name, QByteArrayView text)
{
    if (root_ != nullptr) {
        newElement(name, {}).text = QString::fromUtf8(text);
        return;
    }
    start(name, {});
    out_ += '>';
    appendEscaped(text, false);
    out_ += "</";
    out_.append(name);
    out_ += ">\n";
    spill();
}

void LiveSetXmlWriter::emptyReference(std::string_view name)
{
    open(name);
    empty("Value");
    close(name);
}

void LiveSetXmlWriter::finish()
{
    // Without a sink the text stays in the buffer for text(); with one, text() shows just what has
    // not been handed on.
    if (sink_ && root_ == nullptr) {
        sink_->add(out_);
        out_.clear();
    }
}

void LiveSetXmlWriter::spill()
{
    if (sink_ && out_.size() >= spillSize) {
        finish();
    }
}

// Leaves the tag unfinished so the caller can end it with ">" or " />". Values are escaped, names
// are not, so names must already be valid XML.
void LiveSetXmlWriter::start(std::string_view name, Attributes attributes)
{
    indent();
    out_ += '<';
    out_.append(name);
    for (const auto& [key, value] : attributes) {
        out_ += ' ';
        out_.append(key);
        out_ += "=\"";
        appendEscaped(value, true);
        out_ += '"';
    }
}

// A tree's text is nearly all ASCII (tags, numbers): it goes out without a conversion of its own.
void LiveSetXmlWriter::appendTreeText(const QString& text, bool attribute)
{
    // One character outside the plain range sends the whole string through appendEscaped(), which
    // decides what needs a reference. Below 0x80 a UTF-16 unit and its UTF-8 byte are equal, so
    // the loop further down can just narrow them.
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 || c == u'&' || c == u'<' || c == u'>' || c == u'"' || c.unicode() < 0x20) {
            appendEscaped(text.toUtf8(), attribute);
            return;
        }
    }
    out_.reserve(out_.size() + static_cast<size_t>(text.size()));
    for (const QChar c : text) {
        out_ += static_cast<char>(c.unicode());
    }
}

void LiveSetXmlWriter::startTreeElement(const LiveSetElement& element)
{
    indent();
    out_ += '<';
    appendTreeText(element.name, false);
    for (const auto& [key, value] : element.attributes) {
        out_ += ' ';
        appendTreeText(key, false);
        out_ += "=\"";
        appendTreeText(value, true);
        out_ += '"';
    }
}

void LiveSetXmlWriter::tree(const LiveSetElement& top, const LiveSetSplices& splices)
{
    // With nothing to replace, a tree takes a copy of the whole element and needs no walk.
    if (root_ != nullptr && splices.empty()) {
        adopt(top);
        return;
    }
    struct Open {
        const LiveSetElement* element;
        std::size_t next; // the child to write next
    };
    std::vector<Open> open;
    // Writes an element's beginning and pushes it only if an end is still owed; a spliced element
    // or an empty leaf leaves the stack as it was.
    const auto enter = [&](const LiveSetElement& element) {
        if (!splices.empty()) {
            const auto splice = splices.find(&element);
            if (splice != splices.end()) {
                // The function writes at the current level and must close whatever it opens, as
                // the ends written below count on the level and on `open_`.
                splice->second(*this);
                return;
            }
        }
        if (root_ != nullptr) {
            if (element.children.empty()) {
                adopt(element);
                return;
            }
            // Copied without its children, which the walk adds one at a time so that a splice
            // further down still takes effect.
            LiveSetElement shell { element.name, element.attributes, {}, element.text };
            adopt(std::move(shell));
            // adopt() does not open what it adds, so the shell is found again: the root if nothing
            // is open, else the innermost element's last child.
            open_.push_back(open_.empty() ? root_ : &open_.back()->children.back());
            open.push_back({ &element, 0 });
            return;
        }
        startTreeElement(element);
        if (element.children.empty() && element.text.isEmpty()) {
            out_ += " />\n";
            spill();
            return;
        }
        out_ += '>';
        appendEscaped(element.text.toUtf8(), false);
        // The level rises only for children, and the end tag lowers it on the same condition, so
        // an element with text alone stays on one line.
        if (!element.children.empty()) {
            out_ += '\n';
            ++depth_;
        }
        open.push_back({ &element, 0 });
    };
    enter(top);
    while (!open.empty()) {
        Open& current = open.back();
        if (current.next < current.element->children.size()) {
            // `next` moves on before enter() runs, because enter() may grow the stack and leave
            // `current` dangling.
            enter(current.element->children[current.next++]);
            continue;
        }
        // Refers to the tree's element, not to the stack entry, so it outlives the pop.
        const LiveSetElement& done = *current.element;
        open.pop_back();
        if (root_ != nullptr) {
            open_.pop_back();
            continue;
        }
        if (!done.children.empty()) {
            --depth_;
            indent();
        }
        out_ += "</";
        appendTreeText(done.name, false);
        out_ += ">\n";
        spill();
    }
}

// Runs without a character to escape (nearly every value) go out in one append. In an attribute a
// parser would turn a raw line break or tab into a space: they are kept as references.
void LiveSetXmlWriter::appendEscaped(QByteArrayView value, bool attribute)
{
    // `run` is the start of the text not yet copied. For "A&B" the match at 1 writes "A" and
    // "&amp;" and sets it to 2, and the last append writes "B". Bytes of multi-byte UTF-8
    // characters are 0x80 or above and match no case.
    qsizetype run = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char* entity = nullptr;
        switch (value[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        // Replaced in text as well as in attributes, because an XML parser turns a raw carriage
        // return into a line feed.
        case '\r':
            entity = "&#13;";
            break;
        case '"':
            entity = attribute ? "&quot;" : nullptr;
            break;
        case '\n':
            entity = attribute ? "&#10;" : nullptr;
            break;
        case '\t':
            entity = attribute ? "&#9;" : nullptr;
            break;
        default:
            break;
        }
        if (entity == nullptr) {
            continue;
        }
        out_.append(value.data() + run, static_cast<size_t>(i - run));
        out_.append(entity);
        run = i + 1;
    }
    out_.append(value.data() + run, static_cast<size_t>(value.size() - run));
}

} // namespace cvl::helper
