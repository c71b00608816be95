// The block pool that runs a launch's blocks (pool.cpp): as many threads as the process may use cores.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_runtime/cpu_kernel.h"
#include "expected/kernels.h"

namespace
{

// The block pool follows the cores the process may use (its affinity, as taskset or a cgroup sets it): with the
// caller, one thread per core. The workers are the threads named cpu-runtime. tests/unit/CMakeLists.txt runs this
// under taskset too.
TEST(CpuRuntime, RunsLaunchesOnOneThreadForEachCoreItMayUse)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    uint8_t *image_d = nullptr;
    ASSERT_EQ(cudaMalloc(&image_d, expected::image_bytes), cudaSuccess);
    test_image<<<image_grid, image_block>>>(image_d);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    size_t workers = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        workers += name == "cpu-runtime";
    }
    EXPECT_EQ(workers + 1, size_t(CPU_COUNT(&set)));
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

// The workers share a launch with the caller: the first chunk waits until another thread has run one too (or ten
// seconds, on a machine too loaded to start one), so that a caller quick enough to take every chunk itself cannot
// hide workers that were never woken.
struct Threads
{
    std::mutex lock;
    std::condition_variable seen;
    std::set<std::thread::id> ran;
    bool waited = false;
};

void note_thread(const void *launch, uint64_t, uint64_t)
{
    auto *t = static_cast<Threads *>(const_cast<void *>(launch));
    std::unique_lock<std::mutex> hold(t->lock);
    t->ran.insert(std::this_thread::get_id());
    t->seen.notify_all();
    if (!t->waited)
    {
        t->waited = true;
        t->seen.wait_for(hold, std::chrono::seconds(10), [t] { return t->ran.size() > 1; });
    }
}

TEST(CpuRuntime, RunsALaunchOnTheWorkersAsWellAsTheCaller)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    if (CPU_COUNT(&set) < 2)
        GTEST_SKIP() << "one core: the caller runs every launch itself";
    Threads t;
    cpu_runtime::run_blocks(uint64_t(CPU_COUNT(&set)) * 8, &note_thread, &t);
    EXPECT_GT(t.ran.size(), 1u) << "only one thread ran the launch's blocks";
}

}  // namespace
