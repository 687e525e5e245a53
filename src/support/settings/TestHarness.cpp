#include "support/settings/TestHarness.h"

#include <QtGlobal>

#include <atomic>

namespace cvl {

using namespace Qt::StringLiterals;

const QString TestHarness::kEnvironmentVariable = u"CORVALUNE_TEST_HARNESS"_s;

namespace {

// -1: no override; 0 or 1: the override in force.
std::atomic<int> g_override { -1 };

bool readEnvironmentOnce()
{
    // A function-local static is initialised once, safely from any thread.
    static const bool running = qEnvironmentVariableIsSet("CORVALUNE_TEST_HARNESS");
    return running;
}

} // namespace

bool isRunningTests()
{
    const int forced = g_override.load();
    if (forced >= 0) {
        return forced == 1;
    }
    return readEnvironmentOnce();
}

TestHarness::Override::Override(bool running)
{
    const int previous = g_override.exchange(running ? 1 : 0);
    if (previous >= 0) {
        m_previous = previous == 1;
    }
}

TestHarness::Override::~Override()
{
    g_override.store(m_previous ? (*m_previous ? 1 : 0) : -1);
}

} // namespace cvl
