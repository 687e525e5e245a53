// The engine's threads share one heap: its HTTP server's threads and each build's threads each
// kept a heap of their own otherwise, and a running engine grew by about a megabyte a build over
// its first builds.

#include "helper/server/EngineProcess.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

namespace {

// The heaps the C library reports once `threads` threads each hold memory they allocated.
int heapsWhileThreadsAllocate(int threads)
{
    std::barrier allHolding(threads + 1);
    std::barrier released(threads + 1);
    std::vector<std::thread> running;
    for (int n = 0; n < threads; ++n) {
        running.emplace_back([&] {
            std::vector<std::string> held(64, std::string(1000, 'x'));
            allHolding.arrive_and_wait();
            released.arrive_and_wait();
        });
    }
    allHolding.arrive_and_wait();
    char* report = nullptr;
    size_t size = 0;
    FILE* out = ::open_memstream(&report, &size);
    ::malloc_info(0, out);
    std::fclose(out);
    released.arrive_and_wait();
    for (std::thread& thread : running) {
        thread.join();
    }
    int heaps = 0;
    for (std::string text(report, size); text.find("<heap nr=") != std::string::npos;) {
        text.erase(0, text.find("<heap nr=") + 1);
        ++heaps;
    }
    std::free(report);
    return heaps;
}

} // namespace

// In a process of its own: a heap the C library made for an earlier test's thread stays.
TEST(EngineProcessHeap, ThreadsStartedAfterwardsAllocateFromTheOneHeap)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cvl::helper::shareOneHeapAcrossThreads();
            std::exit(heapsWhileThreadsAllocate(4));
        },
        ::testing::ExitedWithCode(1), "");
}
