// The RFC 3339 reader: whatever it accepts, the writers print in a form it reads back as the same
// instant (to the millisecond, and to the second for the whole-second form).

#include "FuzzSupport.h"
#include "support/json/Rfc3339.h"

#include <cstdint>

using cvl::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace cvl::json;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const FractionRule rule : {FractionRule::optional, FractionRule::required, FractionRule::forbidden}) {
        const auto date = parseRfc3339(text, rule);
        if (!date) {
            continue;
        }
        check(date->isValid() && date->timeSpec() == Qt::UTC);
        const auto precise = parseRfc3339(formatRfc3339UtcMilliseconds(*date), FractionRule::required);
        check(precise && *precise == *date);
        const auto whole = parseRfc3339(formatRfc3339Utc(*date), FractionRule::forbidden);
        check(whole && whole->toMSecsSinceEpoch() == date->toMSecsSinceEpoch() / 1000 * 1000
              - (date->toMSecsSinceEpoch() % 1000 < 0 ? 1000 : 0));
    }
    return 0;
}
