#include "support/async/Clock.h"

namespace cvl {

Clock::~Clock() = default;

} // namespace cvl
