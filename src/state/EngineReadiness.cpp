#include "state/EngineReadiness.h"

namespace {

std::function<QCoro::Task<>()>& installed()
{
    static std::function<QCoro::Task<>()> check;
    return check;
}

} // namespace

namespace EngineReadiness {

QCoro::Task<> ensure()
{
    // A copy: the check may be replaced while this call waits.
    const auto check = installed();
    if (check) {
        co_await check();
    }
}

void install(std::function<QCoro::Task<>()> check)
{
    installed() = std::move(check);
}

} // namespace EngineReadiness
