// The block pool that runs a launch's blocks (pool.cpp): as many threads as the process may use cores.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_runtime/cpu_kernel.h"
#include "cpu_runtime/stats.h"
#include "expected/kernels.h"
#include "harness/process.h"

namespace
{

// The block pool follows the cores the process may use (its affinity, as taskset or a cgroup sets it): with the
// caller, one thread per core. The workers are the threads named cpu_runtime::pool_thread_name.
// tests/unit/CMakeLists.txt runs this under taskset too.
harness::Threads pool_workers()
{
    return harness::threads_named(getpid(), cpu_runtime::pool_thread_name);
}

TEST(CpuRuntime, RunsLaunchesOnOneThreadForEachCoreItMayUse)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    uint8_t *image_d = nullptr;
    ASSERT_EQ(cudaMalloc(&image_d, expected::image_bytes), cudaSuccess);
    test_image<<<image_grid, image_block>>>(image_d);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(pool_workers().count + 1, size_t(CPU_COUNT(&set)));
    EXPECT_EQ(cudaFree(image_d), cudaSuccess);
}

// Between launches the workers sleep: after their short while awake they take no CPU time until the next launch.
// Spinning workers would take about the whole interval each, sleeping ones none; the bound is a tenth of one
// worker's interval, far from both.
TEST(CpuRuntime, WorkersTakeNoCpuTimeBetweenLaunches)
{
    uint8_t *image_d = nullptr;
    ASSERT_EQ(cudaMalloc(&image_d, expected::image_bytes), cudaSuccess);
    test_image<<<image_grid, image_block>>>(image_d);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    if (pool_workers().count == 0)
        GTEST_SKIP() << "one core: the caller runs every launch itself, and there are no workers";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the while awake
    const double before = pool_workers().cpu_seconds;
    const double interval = 0.5;
    std::this_thread::sleep_for(std::chrono::duration<double>(interval));
    EXPECT_LT(pool_workers().cpu_seconds - before, interval / 10)
        << "CPU seconds the pool's workers took in " << interval << " s without a launch";
    EXPECT_EQ(cudaFree(image_d), cudaSuccess);
}

// A launch is cut into chunks of an eighth of each thread's share of its blocks (rounded up), so that a thread that
// wakes late leaves its share to the others; every block runs once. One core runs the launch whole, on the caller.
struct Ranges
{
    std::mutex lock;
    std::vector<std::pair<uint64_t, uint64_t>> got;
};

void record(const void *launch, uint64_t first, uint64_t last)
{
    auto *r = static_cast<Ranges *>(const_cast<void *>(launch));
    const std::lock_guard<std::mutex> hold(r->lock);
    r->got.emplace_back(first, last);
}

TEST(CpuRuntime, CutsALaunchIntoChunksOfAnEighthOfEachThreadsShare)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const uint64_t threads = uint64_t(CPU_COUNT(&set));
    for (const uint64_t blocks :
         {uint64_t(2), uint64_t(15), threads * 8, threads * 8 + 1, uint64_t(400), uint64_t(4097)})
    {
        Ranges r;
        cpu_runtime::run_blocks(blocks, &record, &r);
        std::sort(r.got.begin(), r.got.end());
        uint64_t chunk = blocks;  // one core: the caller runs it whole
        if (threads > 1)
            chunk = std::max<uint64_t>(1, (blocks + threads * 8 - 1) / (threads * 8));
        const uint64_t chunks = (blocks + chunk - 1) / chunk;
        ASSERT_EQ(r.got.size(), chunks) << blocks << " blocks on " << threads << " threads, chunks of " << chunk;
        for (uint64_t c = 0; c < chunks; ++c)
        {
            EXPECT_EQ(r.got[c].first, c * chunk) << blocks << " blocks, chunk " << c;
            EXPECT_EQ(r.got[c].second, std::min(blocks, (c + 1) * chunk)) << blocks << " blocks, chunk " << c;
        }
    }
}

// A launch that lasts gets every thread of the pool: the caller wakes one worker, and each that comes in time for a
// chunk of its own wakes another. Each thread's first chunk waits until every thread has run one (or ten seconds, on
// a machine too loaded to start them), so that a caller quick enough to take every chunk itself cannot hide workers
// that were never woken.
struct Threads
{
    size_t want = 0;
    std::mutex lock;
    std::condition_variable seen;
    std::set<std::thread::id> ran;
};

void note_thread(const void *launch, uint64_t, uint64_t)
{
    auto *t = static_cast<Threads *>(const_cast<void *>(launch));
    std::unique_lock<std::mutex> hold(t->lock);
    if (!t->ran.insert(std::this_thread::get_id()).second)
        return;
    t->seen.notify_all();
    t->seen.wait_for(hold, std::chrono::seconds(10), [t] { return t->ran.size() == t->want; });
}

TEST(CpuRuntime, ALaunchThatLastsRunsOnEveryThreadOfThePool)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    if (CPU_COUNT(&set) < 2)
        GTEST_SKIP() << "one core: the caller runs every launch itself";
    // The pool started, and its workers asleep again after their short while awake: only the launch wakes them.
    Ranges started;
    cpu_runtime::run_blocks(2, &record, &started);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Threads t;
    t.want = size_t(CPU_COUNT(&set));
    cpu_runtime::run_blocks(uint64_t(CPU_COUNT(&set)) * 8, &note_thread, &t);
    EXPECT_EQ(t.ran.size(), t.want) << "threads that ran the launch's blocks, of the pool's caller and workers";
}

}  // namespace
