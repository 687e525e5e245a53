/*
 * Parses three XML resources into element trees on the first call and hands out a reference to the
 * one picked by the version's numeric value; later calls reuse the same trees.
 */
#include "helper/liveset/LiveSetSkeleton.h"

#include <QFile>

#include <array>
#include <cstddef>
#include <stdexcept>

namespace cvl::helper {

namespace {

LiveSetElement readSkeleton(const char* name)
{
    QFile file(QStringLiteral(":/corvalune/liveset/%1.xml").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::logic_error("the Live set skeletons are not built into the engine");
    }
    return parseLiveSetElementTree(file.readAll());
}

} // namespace

const LiveSetElement& liveSetSkeleton(LiveVersion major)
{
    // One a major, in the order of LiveVersion.
    static const std::array<LiveSetElement, 3> skeletons { readSkeleton("live10"), readSkeleton("live11"),
        readSkeleton("live12") };
    // at() checks the index, so a version value of 3 or more throws std::out_of_range.
    return skeletons.at(static_cast<size_t>(major));
}

} // namespace cvl::helper
