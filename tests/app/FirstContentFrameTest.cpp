#include "common/TestSupport.h"

#include "app/FirstContentFrame.h"

#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

// Frames swapped before the content is shown do not count; the first one after does, once.
TEST(FirstContentFrame, OnlyAFrameThatShowsTheContentCounts)
{
    QQuickWindow window;
    window.resize(120, 80);
    FirstContentFrame first;
    first.setWindow(&window);
    QSignalSpy reached(&first, &FirstContentFrame::reachedChanged);
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    window.show();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !frames.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(first.reached()) << "a frame without the content";

    first.setContentShown(true);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return first.reached(); })) << "the content's frame is asked for";
    window.update();
    frames.clear();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !frames.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(reached.count(), 1);
}

// A window that is never exposed swaps no frame: the moment comes all the same.
TEST(FirstContentFrame, AWindowNeverShownCountsAsShownAfterTheFallback)
{
    QQuickWindow window;
    FirstContentFrame first;
    first.setFallbackInterval(1);
    first.setWindow(&window);
    EXPECT_FALSE(first.reached());
    ASSERT_TRUE(cvl::test::spinUntil([&] { return first.reached(); }));
}
