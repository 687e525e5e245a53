// A connection looked up in the kernel's text tables (where socket diagnostics cannot be asked) is
// named by all four of its parts: another user's socket bound to 127.0.0.2 on the port of one of
// ours is that user's, never ours.

#include "platform/linux/ProcTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

#include <arpa/inet.h>

using namespace Qt::StringLiterals;

namespace {

// "0100007F:1F90": an IPv4 address (host order) and port as /proc/net/tcp prints them.
QByteArray ipv4(quint32 address, quint16 port)
{
    const quint32 network = htonl(address);
    quint32 word = 0;
    std::memcpy(&word, &network, 4);
    return QByteArray::number(word, 16).rightJustified(8, '0').toUpper() + ':'
        + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
}

// The same address in its IPv4-mapped IPv6 form, as /proc/net/tcp6 prints it.
QByteArray mapped(quint32 address, quint16 port)
{
    return "0000000000000000FFFF0000" + ipv4(address, port);
}

QByteArray row(const QByteArray& local, const QByteArray& remote, int uid, int inode, const QByteArray& state = "01")
{
    return "   0: " + local + ' ' + remote + ' ' + state + " 00000000:00000000 00:00000000 00000000 "
        + QByteArray::number(uid) + "        0 " + QByteArray::number(inode) + " 1 0000000000000000 20 4 30 10 -1\n";
}

const QByteArray tableHeading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

void writeTable(const QTemporaryDir& root, const QString& name, const QByteArray& text)
{
    QFile file(QDir(root.path()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

} // namespace

TEST(ProcTableConnection, IsMatchedOnBothAddressesAndBothPorts)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(u"net"_s));
    const quint32 loopback = 0x7F000001;
    const quint32 other = 0x7F000002;
    const quint16 engine = 8765;
    const quint16 borrowed = 40001;
    const auto write = [&](const QString& name, const QByteArray& text) { writeTable(root, name, text); };
    // The stranger's socket is listed first: a lookup by port alone found it or ours, by order.
    write(u"net/tcp"_s,
        tableHeading + row(ipv4(other, borrowed), ipv4(loopback, engine), 65534, 222)
            + row(ipv4(loopback, borrowed), ipv4(loopback, engine), 1000, 111));
    write(u"net/tcp6"_s, tableHeading + row(mapped(loopback, 40002), mapped(loopback, engine), 1001, 333));

    cvl::ProcTable::setProcRootForTesting(root.path());
    const auto ours = cvl::ProcTable::connectionEnd(loopback, borrowed, loopback, engine);
    const auto theirs = cvl::ProcTable::connectionEnd(other, borrowed, loopback, engine);
    const auto dualStack = cvl::ProcTable::connectionEnd(loopback, 40002, loopback, engine);
    const auto none = cvl::ProcTable::connectionEnd(other, borrowed, other, engine);
    cvl::ProcTable::setProcRootForTesting({});

    ASSERT_TRUE(ours && theirs && dualStack);
    EXPECT_EQ(ours->uid, 1000u);
    EXPECT_EQ(ours->inode, 111u);
    EXPECT_EQ(theirs->uid, 65534u);
    EXPECT_EQ(theirs->inode, 222u);
    EXPECT_EQ(dualStack->uid, 1001u);
    EXPECT_FALSE(none);
}

TEST(ProcTableConnection, IsFoundPastTheFirstMegabyteOfABusyMachinesTables)
{
    // Every connection a machine closed in the last minute stays listed in TIME_WAIT: a busy one's
    // tables run to megabytes, and the connection and listener looked for may come last.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(u"net"_s));
    const quint32 loopback = 0x7F000001;
    const quint16 engine = 8765;
    QByteArray closed;
    QByteArray closed6;
    for (int i = 0; i < 10000; ++i) {
        const auto port = static_cast<quint16>(20000 + i);
        closed += row(ipv4(loopback, port), ipv4(loopback, engine), 0, 0, "06");
        closed6 += row(mapped(loopback, port), mapped(loopback, engine), 0, 0, "06");
    }
    ASSERT_GT(closed.size(), 1 << 20);
    writeTable(root, u"net/tcp"_s,
        tableHeading + closed + row(ipv4(loopback, 40001), ipv4(loopback, engine), 1000, 111)
            + row(ipv4(loopback, engine), ipv4(0, 0), 1000, 444, "0A"));
    writeTable(root, u"net/tcp6"_s, tableHeading + closed6 + row(mapped(loopback, 40002), mapped(loopback, engine), 1001, 333));

    cvl::ProcTable::setProcRootForTesting(root.path());
    const auto viaIPv4 = cvl::ProcTable::connectionEnd(loopback, 40001, loopback, engine);
    const auto dualStack = cvl::ProcTable::connectionEnd(loopback, 40002, loopback, engine);
    const auto listeners = cvl::ProcTable::listeningSockets(engine);
    cvl::ProcTable::setProcRootForTesting({});

    ASSERT_TRUE(viaIPv4 && dualStack);
    EXPECT_EQ(viaIPv4->inode, 111u);
    EXPECT_EQ(dualStack->inode, 333u);
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_EQ(listeners[0].inode, 444u);
}
