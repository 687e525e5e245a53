/*
 * Follows a cancel() from a source to its tokens, their callbacks and the sources built from those
 * tokens. The effects are checked straight after cancel() returns, with no event loop involved. A
 * callback stays registered only while the object returned by onCancel() is held, so the tests
 * keep these in named locals.
 */
#include "support/async/CancellationToken.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace cvl {
namespace {

TEST(AsyncCancellationTest, CallbacksRunOnceOnCancelAndAtOnceWhenAlreadyCancelled)
{
    CancellationSource source;
    const CancellationToken token = source.token();
    const CancellationToken copy = token;
    std::vector<int> calls;

    const auto first = token.onCancel([&] { calls.push_back(1); });
    auto dropped = copy.onCancel([&] { calls.push_back(2); });
    // Giving up the registration removes callback 2, which is why only 1 is recorded after the
    // cancel.
    dropped.reset();
    EXPECT_FALSE(copy.isCancelled());
    EXPECT_NO_THROW(token.throwIfCancelled());

    source.cancel();
    source.cancel();
    EXPECT_EQ(calls, std::vector<int>{1});
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_THROW(copy.throwIfCancelled(), CancellationError);

    // A registration made after the fact runs inside onCancel itself.
    const auto late = token.onCancel([&] { calls.push_back(3); });
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(AsyncCancellationTest, DefaultTokenIsNeverCancelled)
{
    const CancellationToken none;
    EXPECT_FALSE(none.canBeCancelled());
    bool called = false;
    const auto registration = none.onCancel([&] { called = true; });
    EXPECT_FALSE(none.isCancelled());
    EXPECT_FALSE(called);
}

TEST(AsyncCancellationTest, ChildSourceFollowsItsParentButNotTheOtherWay)
{
    CancellationSource parent;
    CancellationSource child(parent.token());
    CancellationSource grandChild(child.token());
    int childCallbacks = 0;
    const auto registration = child.token().onCancel([&] { ++childCallbacks; });

    CancellationSource sibling(parent.token());
    sibling.cancel();
    EXPECT_FALSE(parent.isCancelled());
    EXPECT_FALSE(child.isCancelled());

    // Moving the child keeps the link to the parent working.
    CancellationSource movedChild = std::move(child);
    // The callback was registered through the child before the move, yet it must still run, and
    // only once. The cancel also has to travel on through the moved source to the grandchild.
    parent.cancel();
    EXPECT_TRUE(movedChild.isCancelled());
    EXPECT_TRUE(grandChild.isCancelled());
    EXPECT_EQ(childCallbacks, 1);

    // Linking to a parent that is already cancelled takes effect in the constructor.
    CancellationSource lateChild(parent.token());
    EXPECT_TRUE(lateChild.isCancelled());
}

TEST(AsyncCancellationTest, ThrowingCallbackDoesNotStopTheOthers)
{
    CancellationSource source;
    bool secondRan = false;
    const auto throwing = source.token().onCancel([] { throw std::runtime_error("boom"); });
    const auto second = source.token().onCancel([&] { secondRan = true; });
    // The runtime_error must stay inside cancel(); if it escaped, the test would fail before
    // reaching the check.
    source.cancel();
    EXPECT_TRUE(secondRan);
}

} // namespace
} // namespace cvl
