// The store of guides' content hashes as the engine reads it: any bytes under its name cost a hash at
// most, what reads as a store is written back the same, and what the engine leaves there is a store.

#include "helper/guide/GuideContentHash.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace cvl::helper;

namespace {

void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s:%d\n", __FILE__, line);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    static const QString guide = [] {
        const QString path = QDir(folder.path()).filePath(QStringLiteral("guide.wav"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("RIFF guide");
        return path;
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto known = readContentHashStore(bytes)) {
        check(known->size() <= mostKnownContents);
        check(contentHashStoreBytes(*known) == bytes);
    }
    const QString storePath = QDir(folder.path()).filePath(QString::fromLatin1(contentHashStoreName));
    {
        QFile store(storePath);
        check(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        store.write(bytes);
    }
    check(fileContentHash(guide, folder.path()).has_value());
    // A guide written moments ago is not learned yet (a later write could look the same), and then
    // the store is left as it was; one the engine wrote is a store.
    QFile store(storePath);
    if (store.open(QIODevice::ReadOnly)) {
        const QByteArray left = store.readAll();
        check(left == bytes || readContentHashStore(left).has_value());
    }
    return 0;
}
