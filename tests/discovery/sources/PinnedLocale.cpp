// Name folding follows the user's locale; the tests pin one so that they do not depend on the
// language of the machine they run on.

#include <QLocale>

#include <gtest/gtest.h>

namespace {

class PinnedLocale : public ::testing::Environment {
public:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

[[maybe_unused]] const auto* const pinnedLocale = ::testing::AddGlobalTestEnvironment(new PinnedLocale);

} // namespace
