/*
 * Maps a screen to its flag in the user defaults through stepsSeenKey, which both isWalked and
 * recordWalked go through, so they agree on which screens count.
 */
#include "state/TourProgress.h"

#include "state/SetupProgress.h"
#include "support/settings/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace cvl::tour {

QString serviceStepsSeenKey()
{
    return u"corvalune.tourServiceStepsSeen"_s;
}

QString generateStepsSeenKey()
{
    return u"corvalune.tourGenerateStepsSeen"_s;
}

std::optional<QString> stepsSeenKey(const Screen& screen)
{
    switch (screen.kind()) {
    case Screen::Kind::service:
        return serviceStepsSeenKey();
    case Screen::Kind::generate:
        return generateStepsSeenKey();
    // Any other kind has no key: isWalked gives false and recordWalked writes nothing.
    default:
        return std::nullopt;
    }
}

bool isWalked(const UserDefaults& defaults, const Screen& screen)
{
    const std::optional<QString> key = stepsSeenKey(screen);
    return key && defaults.boolForKey(*key);
}

void recordWalked(UserDefaults& defaults, const Screen& screen)
{
    const std::optional<QString> key = stepsSeenKey(screen);
    if (!key) {
        return;
    }
    defaults.setBool(*key, true);
    // Asked after the write above: with the service flag already stored, walking generate finds
    // both true here, in either order of walking.
    if (defaults.boolForKey(serviceStepsSeenKey()) && defaults.boolForKey(generateStepsSeenKey())) {
        defaults.setBool(SetupProgress::kHasSeenOnboardingKey, true);
    }
}

} // namespace cvl::tour
