// The block pool that runs a launch's blocks (pool.cpp): as many threads as the process may use cores.
#include <sched.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
