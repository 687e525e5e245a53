// The store of guides' content hashes as the engine reads it: any bytes under its name cost a hash at
// most, what reads as a store is written back the same, and what the engine leaves there is a store.

#include "FuzzSupport.h"
#include "helper/guide/GuideContentHash.h"

#include <QFile>

#include <cstdint>

using namespace cvl::helper;
using cvl::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString guide = [] {
        const QString path = cvl::fuzz::scratchPath(QStringLiteral("guide.wav"));
        cvl::fuzz::writeFile(path, "RIFF guide");
        return path;
    }();
    const QByteArray bytes = cvl::fuzz::bytesOf(data, size);
    if (const auto known = readContentHashStore(bytes)) {
        check(known->size() <= mostKnownContents);
        check(contentHashStoreBytes(*known) == bytes);
    }
    const QString storePath = cvl::fuzz::scratchPath(QString::fromLatin1(contentHashStoreName));
    cvl::fuzz::writeFile(storePath, bytes);
    check(fileContentHash(guide, cvl::fuzz::scratchFolder().path()).has_value());
    // A guide written moments ago is not learned yet (a later write could look the same), and then
    // the store is left as it was; one the engine wrote is a store.
    QFile store(storePath);
    if (store.open(QIODevice::ReadOnly)) {
        const QByteArray left = store.readAll();
        check(left == bytes || readContentHashStore(left).has_value());
    }
    return 0;
}
