#pragma once

// How far the user has walked the guided tour. The tour is split by screen: the plans list has its
// steps and a plan's generate screen has its own. Each part is recorded when it is walked to its
// end; the whole tour ("corvalune.hasSeenOnboarding") counts as seen once both parts are, or as
// soon as the user skips it. A screen without steps of its own records nothing.

#include "state/Screen.h"

#include <QString>

#include <optional>

namespace cvl {
class UserDefaults;
}

namespace cvl::tour {

// "corvalune.tourServiceStepsSeen", "corvalune.tourGenerateStepsSeen".
[[nodiscard]] QString serviceStepsSeenKey();
[[nodiscard]] QString generateStepsSeenKey();

// The key of the part that belongs to `screen`; none for a screen without steps.
[[nodiscard]] std::optional<QString> stepsSeenKey(const Screen& screen);

// The part of `screen` was walked to its end (a screen without steps has nothing walked).
[[nodiscard]] bool isWalked(const UserDefaults& defaults, const Screen& screen);

// Records the part of `screen` as walked, and the whole tour as seen once both parts are.
void recordWalked(UserDefaults& defaults, const Screen& screen);

} // namespace cvl::tour
