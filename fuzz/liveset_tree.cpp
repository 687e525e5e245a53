// A Live set's bytes as the engine reads a user's set: unpacked, read into the element tree within
// its limits, and read for what the set holds. Reading fails only with LiveSetError; a tree that
// was read is written as Live writes it and reads back to the same tree.

#include "FuzzSupport.h"
#include "helper/liveset/LiveSetElement.h"
#include "helper/liveset/LiveSetReader.h"

#include <cstdint>

using namespace cvl::helper;
using cvl::fuzz::check;

namespace {

bool sameTree(const LiveSetElement& a, const LiveSetElement& b)
{
    // Iterative: the trees may be as deep as the limits allow.
    std::vector<std::pair<const LiveSetElement*, const LiveSetElement*>> pending { { &a, &b } };
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x->name != y->name || x->attributes != y->attributes || x->children.size() != y->children.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x->children.size(); ++i) {
            pending.emplace_back(&x->children[i], &y->children[i]);
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray xml;
    try {
        xml = LiveSetReader::xmlOf(bytes);
    } catch (const LiveSetError&) {
        return 0;
    }
    try {
        (void)LiveSetReader::readXml(xml);
    } catch (const LiveSetError&) {
    }
    LiveSetElement tree;
    try {
        tree = parseLiveSetElementTree(xml);
    } catch (const LiveSetError&) {
        return 0;
    }
    const QByteArray written = writeLiveSetElementTree(tree);
    LiveSetElement again;
    try {
        again = parseLiveSetElementTree(written, { .maxDepth = 1 << 20, .maxBytes = qint64(1) << 40 });
    } catch (const LiveSetError&) {
        check(false);
    }
    check(sameTree(tree, again));
    return 0;
}
