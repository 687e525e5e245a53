// The one writer of a Live set's XML text, as Live writes it: one tab per level, `<X Value="…" />`,
// raw UTF-8, numbers in the shortest form that reads back the same (no locale, no "448.0"). It
// writes elements it is given one by one and element trees alike, into memory or, compressed as it
// goes, into the pieces of a gzip member, so that a set's whole text is held only when asked for.
// Made over an element instead, it builds the same elements as a tree, which is how what a build
// writes goes into a user's set without being written out and read back.
#pragma once

#include "helper/liveset/LiveSetElement.h"
#include "helper/liveset/LiveSetGzip.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <charconv>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cvl::helper {

// A number's text in a buffer of its own: a set holds tens of thousands of them, and none should
// cost an allocation.
class LiveSetNumber {
public:
    explicit LiveSetNumber(double value)
    {
        if (value == 0) {
            value = 0; // never "-0"
        }
        size_ = std::to_chars(buffer_, buffer_ + sizeof(buffer_), value).ptr - buffer_;
    }
    explicit LiveSetNumber(qint64 value)
    {
        size_ = std::to_chars(buffer_, buffer_ + sizeof(buffer_), value).ptr - buffer_;
    }
    explicit LiveSetNumber(int value)
        : LiveSetNumber(static_cast<qint64>(value))
    {
    }

    operator QByteArrayView() const { return { buffer_, size_ }; }
    [[nodiscard]] QByteArray bytes() const { return { buffer_, size_ }; }

private:
    char buffer_[32];
    qsizetype size_ = 0;
};

// Free text (titles, names, paths) as XML 1.0 can carry it in an attribute: control characters go
// (a line break or tab becomes a space, as a parser would make of it anyway), and so do the
// non-characters U+FFFE/U+FFFF and halves of surrogate pairs.
QByteArray liveSetText(const QString& value);

// Elements written in place of one of a tree's: its whole element, written by the function.
class LiveSetXmlWriter;
using LiveSetSplices = std::unordered_map<const LiveSetElement*, std::function<void(LiveSetXmlWriter&)>>;

class LiveSetXmlWriter {
public:
    // Views: an attribute's text is written out at once, so literals and numbers formatted for the
    // call are never copied into a buffer of their own.
    using Attributes = std::initializer_list<std::pair<std::string_view, QByteArrayView>>;

    // `depth` is the level of the first element written; with `sink`, the text goes on to it
    // whenever the buffer fills.
    explicit LiveSetXmlWriter(int depth = 0, LiveSetGzipPieces* sink = nullptr);
    // The elements as a tree: the first one written becomes `root`.
    explicit LiveSetXmlWriter(LiveSetElement& root);

    void declaration();
    void open(std::string_view name, Attributes attributes = {});
    void close(std::string_view name);
    void empty(std::string_view name, Attributes attributes = {});
    // `<name>text</name>`: the character data Live 10 keeps a path in.
    void textElement(std::string_view name, QByteArrayView text);

    void value(std::string_view name, QByteArrayView value) { empty(name, { { "Value", value } }); }
    void value(std::string_view name, const QByteArray& value) { this->value(name, QByteArrayView(value)); }
    void value(std::string_view name, const char* value) { this->value(name, QByteArrayView(value)); }
    void value(std::string_view name, int value) { this->value(name, LiveSetNumber(value)); }
    void value(std::string_view name, qint64 value) { this->value(name, LiveSetNumber(value)); }
    void value(std::string_view name, double value) { this->value(name, LiveSetNumber(value)); }
    void value(std::string_view name, bool value) { this->value(name, value ? "true" : "false"); }
    // `<name><Value /></name>`, Live's empty reference.
    void emptyReference(std::string_view name);

    // A tree, element by element; an element `splices` holds is written by its function instead.
    // Iterative, like every walk of a tree that may come from a file: its depth is the file's.
    void tree(const LiveSetElement& top, const LiveSetSplices& splices = {});
    // Over a tree: `element` made a child of the element open.
    void adopt(LiveSetElement element);

    [[nodiscard]] std::string_view text() const { return out_; }
    // What is left in the buffer, to the sink.
    void finish();

private:
    static constexpr size_t spillSize = 16 * 1024;

    void spill();
    void indent() { out_.append(static_cast<size_t>(depth_), '\t'); }
    void start(std::string_view name, Attributes attributes);
    void startTreeElement(const LiveSetElement& element);
    void appendTreeText(const QString& text, bool attribute);
    LiveSetElement& newElement(std::string_view name, Attributes attributes);
    void appendEscaped(QByteArrayView value, bool attribute);

    // A standard string: its appends are inlined, where those of a QByteArray of this Qt go through
    // its general insert and made writing a large set several times slower.
    std::string out_;
    int depth_ = 0;
    LiveSetGzipPieces* sink_ = nullptr;
    LiveSetElement* root_ = nullptr; // building a tree
    std::vector<LiveSetElement*> open_; // its elements open, innermost last
};

// A tree as a .als file: its XML compressed as it is written, never held whole.
QByteArray liveSetFileOf(const LiveSetElement& root);

} // namespace cvl::helper
