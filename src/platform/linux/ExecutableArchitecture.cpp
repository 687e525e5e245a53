/*
 * Recognises a program's processor from the first bytes of its file and names the host's processor
 * in the same words, so the two can be compared. `ofFile` reads the start of the file, `ofHeader`
 * chooses the ELF or Mach-O reader by the magic, and both readers return nothing for bytes they do
 * not know or that end too early.
 */
#include "platform/linux/ExecutableArchitecture.h"

#include <QFile>

#include <sys/utsname.h>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 kMachOMagic64 = 0xFEEDFACF;
constexpr quint32 kFatMagic = 0xCAFEBABE;
constexpr quint32 kFatMagic64 = 0xCAFEBABF;
constexpr quint32 kCpuTypeX86_64 = 0x01000007;
constexpr quint32 kCpuTypeArm64 = 0x0100000C;
constexpr quint16 kElfMachineX86_64 = 62;
constexpr quint16 kElfMachineAArch64 = 183;
// Enough for the fat table of a universal file with a handful of slices.
constexpr qint64 kHeaderBytes = 4096;

// Returns nothing when the four bytes are not all present, so callers need no length check of
// their own. Each byte is widened before its shift, which keeps a high byte out of a signed int's
// sign bit. The bytes CF FA ED FE give 0xFEEDFACF.
std::optional<quint32> wordLE(const QByteArray& bytes, qsizetype offset)
{
    if (offset < 0 || offset + 4 > bytes.size()) {
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + offset);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// The counterpart for universal headers, which are big-endian: CA FE BA BE gives 0xCAFEBABE.
std::optional<quint32> wordBE(const QByteArray& bytes, qsizetype offset)
{
    if (offset < 0 || offset + 4 > bytes.size()) {
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + offset);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

std::optional<QString> cpuName(quint32 cpuType)
{
    if (cpuType == kCpuTypeX86_64) {
        return u"x86_64"_s;
    }
    if (cpuType == kCpuTypeArm64) {
        return u"arm64"_s;
    }
    return std::nullopt;
}

} // namespace

QString ExecutableArchitecture::hostArchitectureFromMachine(const QString& machine)
{
    const QString lower = machine.trimmed().toLower();
    // The prefix also takes names such as "armv8l"; "armv7l" or an empty text falls through to
    // "x86_64".
    if (lower == u"aarch64"_s || lower == u"arm64"_s || lower.startsWith(u"armv8"_s)) {
        return u"arm64"_s;
    }
    return u"x86_64"_s;
}

QString ExecutableArchitecture::hostArchitecture()
{
    struct utsname name { };
    if (::uname(&name) != 0) {
        return u"x86_64"_s;
    }
    return hostArchitectureFromMachine(QString::fromLatin1(name.machine));
}

std::optional<QString> ExecutableArchitecture::ofFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // A failed read gives an empty array, which the header readers answer with nothing.
    return ofHeader(file.read(kHeaderBytes));
}

std::optional<QString> ExecutableArchitecture::ofHeader(const QByteArray& header)
{
    if (header.startsWith("\x7f"
                          "ELF")) {
        return ofElfHeader(header);
    }
    return ofMachOHeader(header);
}

std::optional<QString> ExecutableArchitecture::ofMachOHeader(const QByteArray& bytes)
{
    if (wordLE(bytes, 0) == kMachOMagic64) {
        const auto cpu = wordLE(bytes, 4);
        return cpu ? cpuName(*cpu) : std::nullopt;
    }
    const auto magic = wordBE(bytes, 0);
    // A header shorter than four bytes leaves `magic` empty, which differs from both values and so
    // ends here too.
    if (magic != kFatMagic && magic != kFatMagic64) {
        return std::nullopt;
    }
    const auto count = wordBE(bytes, 4);
    if (!count) {
        return std::nullopt;
    }
    // The table starts at byte 8 and its entries are 20 or 32 bytes long, so the second slice is
    // at 28 or 40.
    const qsizetype entrySize = magic == kFatMagic ? 20 : 32;
    for (quint32 i = 0; i < *count; ++i) {
        const qsizetype offset = 8 + qsizetype(i) * entrySize;
        // An entry's CPU type needs its first word inside the file.
        const auto cpu = wordBE(bytes, offset);
        // `count` comes from the file and may be huge; running out of bytes is what bounds the
        // loop. With 4096 bytes and 20-byte entries, entry 204 at offset 4088 is the last one
        // readable.
        if (!cpu) {
            return std::nullopt;
        }
        if (auto name = cpuName(*cpu)) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<QString> ExecutableArchitecture::ofElfHeader(const QByteArray& bytes)
{
    // e_ident: magic, EI_CLASS (2 = 64-bit), EI_DATA (1 = little-endian); e_machine at offset 18.
    if (bytes.size() < 20
        || !bytes.startsWith("\x7f"
                             "ELF")) {
        return std::nullopt;
    }
    if (bytes[4] != 2 || bytes[5] != 1) {
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    // The size check above covers index 19. Reading through unsigned bytes keeps B7 00 at 183
    // instead of sign-extending B7.
    const quint16 machine = quint16(p[18]) | quint16(p[19] << 8);
    if (machine == kElfMachineX86_64) {
        return u"x86_64"_s;
    }
    if (machine == kElfMachineAArch64) {
        return u"arm64"_s;
    }
    return std::nullopt;
}

} // namespace cvl
