#include "helper/liveset/LiveSetSkeleton.h"

#include <QFile>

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
    static const LiveSetElement live10 = readSkeleton("live10");
    static const LiveSetElement live11 = readSkeleton("live11");
    static const LiveSetElement live12 = readSkeleton("live12");
    switch (major) {
    case LiveVersion::live10:
        return live10;
    case LiveVersion::live11:
        return live11;
    case LiveVersion::live12:
        break;
    }
    return live12;
}

} // namespace cvl::helper
