#include "testing/ui/SettlingAnimationDriver.h"

namespace cvl::ui::testing {

namespace {
// Longer than any animation the app runs; infinite ones land on a fixed phase.
constexpr qint64 kSettleStepMs = 10 * 60 * 1000;
} // namespace

SettlingAnimationDriver::SettlingAnimationDriver(QObject* parent)
    : QAnimationDriver(parent)
{
}

void SettlingAnimationDriver::start()
{
    // The animation timer reads elapsed() as time since the driver started.
    m_elapsed = 0;
    QAnimationDriver::start();
}

qint64 SettlingAnimationDriver::elapsed() const
{
    return m_elapsed;
}

void SettlingAnimationDriver::advanceBy(qint64 milliseconds)
{
    m_elapsed += milliseconds;
    if (isRunning()) {
        advance();
    }
}

void SettlingAnimationDriver::settle()
{
    advanceBy(kSettleStepMs);
}

} // namespace cvl::ui::testing
