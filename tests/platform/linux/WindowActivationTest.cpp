/*
 * Checks how a window is picked to be raised, first on plain lists of flags and then on real
 * QWindow objects.
 */
#include "common/TestSupport.h"

#include "platform/linux/WindowActivation.h"

#include <QWindow>

#include <gtest/gtest.h>

using cvl::WindowActivation;
using Candidate = WindowActivation::Candidate;

namespace {

TEST(WindowActivation, ChoosesMainThenKeyThenAnOrdinaryWindowThenTheFirst)
{
    const Candidate panel {};
    const Candidate ordinary { false, false, true };
    const Candidate key { false, true, false };
    const Candidate main { true, false, false };
    struct Case {
        const char* name;
        QList<Candidate> windows;
        std::optional<qsizetype> chosen;
    };
    // chosen is an index into windows, so { key, ordinary, main } gives 2 although key stands
    // first, and the list of panels alone still gives 0 instead of no answer.
    const Case cases[] = {
        { "no window", {}, std::nullopt },
        { "main beats key", { key, ordinary, main }, 2 },
        { "key beats ordinary", { ordinary, key }, 1 },
        { "first ordinary", { panel, ordinary, ordinary }, 1 },
        { "only raised panels", { panel, panel }, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowActivation::chooseWindow(c.windows), c.chosen) << c.name;
    }
}

TEST(WindowActivation, BringsAMinimisedMainWindowBack)
{
    // No window is registered or built in this test yet, so the call has nothing to raise.
    EXPECT_FALSE(WindowActivation::bringAppToFront());

    QWindow tool;
    tool.setFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    QWindow main;
    main.setWindowStates(Qt::WindowMinimized);
    WindowActivation::setMainWindow(&main);

    EXPECT_TRUE(WindowActivation::bringAppToFront());
    EXPECT_FALSE(main.windowStates().testFlag(Qt::WindowMinimized));
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(tool.isVisible());
    // main is a local, so it is unregistered here and no pointer to it outlives the test.
    WindowActivation::setMainWindow(nullptr);
}

} // namespace
