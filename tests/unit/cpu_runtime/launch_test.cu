// Launches on the CPU runtime behave like a device's where a program would notice: the launch limits, every thread of
// every block run once with its own indices, launches from several host threads, the entry point CUDA 12's stubs
// call, and the argument values a trace shows (launch_and_sync.cpp, kernel_table.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_runtime/cpu_kernel.h"
#include "expected/kernels.h"
#include "support/case_table.h"
#include "test_kernels/thread_numbers.cuh"

namespace
{

struct BadLaunch
{
    const char *name;
    dim3 grid;
    dim3 block;
    size_t shared;
    cudaError_t expected;
};

PRINTS_BY_NAME(BadLaunch)

using Launch = testing::TestWithParam<BadLaunch>;

TEST_P(Launch, FailsLikeADeviceAndRunsNothing)
{
    const BadLaunch &c = GetParam();
    uint8_t *image_d = nullptr;
    ASSERT_EQ(cudaMalloc(&image_d, expected::image_bytes), cudaSuccess);
    std::vector<uint8_t> host(expected::image_bytes, 0x11);
    ASSERT_EQ(cudaMemcpy(image_d, host.data(), host.size(), cudaMemcpyHostToDevice), cudaSuccess);

    test_image<<<c.grid, c.block, c.shared>>>(image_d);
    EXPECT_EQ(cudaGetLastError(), c.expected);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "reading the last error clears it";

    ASSERT_EQ(cudaMemcpy(host.data(), image_d, host.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(host[0], 0x11);
    EXPECT_EQ(host[2], 0x11);
    EXPECT_EQ(cudaFree(image_d), cudaSuccess);
}

INSTANTIATE_TEST_SUITE_P(
    CpuRuntime, Launch,
    testing::Values(
        BadLaunch{"TooManyThreadsPerBlock", dim3(20, 20, 1), dim3(64, 32, 1), 0, cudaErrorInvalidConfiguration},
        BadLaunch{"TooManyThreadsInZ", dim3(1, 1, 1), dim3(1, 1, 65), 0, cudaErrorInvalidConfiguration},
        BadLaunch{"OneThreadOverTheLimit", dim3(1, 1, 1), dim3(1025, 1, 1), 0, cudaErrorInvalidConfiguration},
        BadLaunch{"ZeroGridDimension", dim3(0, 20, 1), dim3(32, 32, 1), 0, cudaErrorInvalidConfiguration},
        BadLaunch{"ZeroBlockDimension", dim3(20, 20, 1), dim3(32, 0, 1), 0, cudaErrorInvalidConfiguration},
        BadLaunch{"GridTooTallForADevice", dim3(1, 65536, 1), dim3(1, 1, 1), 0, cudaErrorInvalidConfiguration},
        BadLaunch{"TooMuchSharedMemory", dim3(1, 1, 1), dim3(1, 1, 1), 48 * 1024 + 1, cudaErrorInvalidValue}),
    case_name<BadLaunch>);

// --- the grid runner ----------------------------------------------------------------------------------------------

struct Geometry
{
    const char *name;
    dim3 grid;
    dim3 block;
};

PRINTS_BY_NAME(Geometry)

using GridRunner = testing::TestWithParam<Geometry>;

TEST_P(GridRunner, RunsEveryThreadOfEveryBlockOnceWithItsOwnIndices)
{
    const Geometry &g = GetParam();
    const size_t threads = size_t(g.grid.x) * g.grid.y * g.grid.z * g.block.x * g.block.y * g.block.z;
    unsigned *numbers_d = nullptr;
    ASSERT_EQ(cudaMalloc(&numbers_d, threads * sizeof(unsigned)), cudaSuccess);
    std::vector<unsigned> numbers(threads, 0);
    ASSERT_EQ(cudaMemcpy(numbers_d, numbers.data(), threads * sizeof(unsigned), cudaMemcpyHostToDevice), cudaSuccess);

    const unsigned first = 1000;
    write_thread_numbers<<<g.grid, g.block>>>(numbers_d, first);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);

    ASSERT_EQ(cudaMemcpy(numbers.data(), numbers_d, threads * sizeof(unsigned), cudaMemcpyDeviceToHost), cudaSuccess);
    size_t wrong = 0;
    for (size_t i = 0; i < threads; ++i)
        wrong += numbers[i] != first + i;
    EXPECT_EQ(wrong, 0u) << "of " << threads << " threads; the first: " << numbers[0];
    EXPECT_EQ(cudaFree(numbers_d), cudaSuccess);
}

INSTANTIATE_TEST_SUITE_P(CpuRuntime, GridRunner,
                         testing::Values(Geometry{"FlatBlocks", dim3(5, 3, 1), dim3(16, 8, 1)},
                                         Geometry{"DeepBlocks", dim3(2, 3, 1), dim3(4, 2, 8)},
                                         Geometry{"DeepGrid", dim3(3, 2, 4), dim3(8, 4, 1)},
                                         Geometry{"DeepBoth", dim3(2, 2, 3), dim3(2, 3, 4)},
                                         Geometry{"OnlyZ", dim3(1, 1, 5), dim3(1, 1, 64)},
                                         // More blocks than the pool has chunks, in sizes that do not divide.
                                         Geometry{"ManyBlocksOfOddSizes", dim3(41, 7, 3), dim3(7, 3, 5)},
                                         Geometry{"TheImageGeometry", image_grid, image_block}),
                         case_name<Geometry>);

// Host threads may launch at once, as on a device; each launch runs whole, on its own arguments.
TEST(CpuRuntime, LaunchesFromSeveralHostThreadsEachRunWhole)
{
    const dim3 grid(37, 11, 1);
    const dim3 block(8, 8, 1);
    const size_t threads = size_t(grid.x) * grid.y * block.x * block.y;
    const int host_threads = 4;
    const int launches = 50;
    std::vector<size_t> wrong(host_threads, 0);
    std::vector<std::thread> hosts;
    hosts.reserve(size_t(host_threads));
    for (int h = 0; h < host_threads; ++h)
        hosts.emplace_back([&, h] {
            // Each host thread has a last error of its own, read here where its calls were made.
            unsigned *numbers_d = nullptr;
            if (cudaMalloc(&numbers_d, threads * sizeof(unsigned)) != cudaSuccess)
            {
                wrong[h] = threads;
                return;
            }
            std::vector<unsigned> numbers(threads);
            for (int l = 0; l < launches; ++l)
            {
                const unsigned first = unsigned(h * launches + l) * unsigned(threads) + 1;
                write_thread_numbers<<<grid, block>>>(numbers_d, first);
                if (cudaGetLastError() != cudaSuccess ||
                    cudaMemcpy(numbers.data(), numbers_d, threads * sizeof(unsigned), cudaMemcpyDeviceToHost) !=
                        cudaSuccess)
                {
                    wrong[h] += threads;
                    continue;
                }
                for (size_t i = 0; i < threads; ++i)
                    wrong[h] += numbers[i] != first + i;
            }
            wrong[h] += cudaFree(numbers_d) != cudaSuccess;
            wrong[h] += cudaGetLastError() != cudaSuccess;
        });
    for (std::thread &t : hosts)
        t.join();
    for (int h = 0; h < host_threads; ++h)
        EXPECT_EQ(wrong[h], 0u) << "host thread " << h << ", of " << launches << " x " << threads << " GPU threads";
}

TEST(CpuRuntime, LaunchThroughCudaLaunchKernelRunsTheKernel)
{
    // The entry point that CUDA 12's stubs call, here called directly.
    uint8_t *image_d = nullptr;
    ASSERT_EQ(cudaMalloc(&image_d, size_t(32) * 4), cudaSuccess);
    void *args[] = {static_cast<void *>(&image_d)};
    ASSERT_EQ(cudaLaunchKernel(reinterpret_cast<const void *>(&test_image), dim3(1), dim3(32), args, 0, nullptr),
              cudaSuccess);
    uint8_t host[32 * 4] = {};
    ASSERT_EQ(cudaMemcpy(host, image_d, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(host[31 * 4 + 2], 255);
    EXPECT_EQ(cudaFree(image_d), cudaSuccess);
}

// A launch's argument values, as the trace writes them: each as its type shows it, in order, a comma between.
TEST(CpuRuntime, DescribesALaunchsArgumentsInOrderACommaBetween)
{
    const void *stub = reinterpret_cast<const void *>(&write_thread_numbers);
    const cpu_runtime::CpuKernel *row = nullptr;
    for (std::size_t i = 0; i < cpu_runtime::program_kernels.count; ++i)
        if (cpu_runtime::program_kernels.kernels[i].host_stub() == stub)
            row = &cpu_runtime::program_kernels.kernels[i];
    ASSERT_NE(row, nullptr) << "write_thread_numbers is not in the tests' kernel table";
    unsigned number = 0;
    unsigned *numbers = &number;
    unsigned first = 42;
    void *args[] = {static_cast<void *>(&numbers), &first};
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<void *>(numbers));
    EXPECT_EQ(row->describe_args(args), std::string(pointer) + ",42");
}

}  // namespace
