// The CPU runtime behaves like a device where a program would notice: launch limits, unknown kernels, copies
// checked against the device buffers, and the last-error state.
#include <sched.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "expected/kernels.h"
#include "support/case_table.h"
#include "test_kernels/thread_numbers.cuh"

// Registered by the generated start-up code like any kernel, but it has no CPU version.
__global__ void no_cpu_version(int *out)
{
    *out = 1;
}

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
    testing::Values(BadLaunch{"TooManyThreadsPerBlock", dim3(20, 20, 1), dim3(64, 32, 1), 0,
                              cudaErrorInvalidConfiguration},
                    BadLaunch{"TooManyThreadsInZ", dim3(1, 1, 1), dim3(1, 1, 65), 0, cudaErrorInvalidConfiguration},
                    BadLaunch{"OneThreadOverTheLimit", dim3(1, 1, 1), dim3(1025, 1, 1), 0,
                              cudaErrorInvalidConfiguration},
                    BadLaunch{"ZeroGridDimension", dim3(0, 20, 1), dim3(32, 32, 1), 0,
                              cudaErrorInvalidConfiguration},
                    BadLaunch{"ZeroBlockDimension", dim3(20, 20, 1), dim3(32, 0, 1), 0,
                              cudaErrorInvalidConfiguration},
                    BadLaunch{"GridTooTallForADevice", dim3(1, 65536, 1), dim3(1, 1, 1), 0,
                              cudaErrorInvalidConfiguration},
                    BadLaunch{"TooMuchSharedMemory", dim3(1, 1, 1), dim3(1, 1, 1), 48 * 1024 + 1,
                              cudaErrorInvalidValue}),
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

TEST(CpuRuntime, LaunchOfAKernelWithoutACpuVersionFails)
{
    int *out_d = nullptr;
    ASSERT_EQ(cudaMalloc(&out_d, sizeof(int)), cudaSuccess);
    no_cpu_version<<<1, 1>>>(out_d);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(cudaFree(out_d), cudaSuccess);
}

TEST(CpuRuntime, LaunchOfAFunctionThatIsNoKernelFails)
{
    void *args[] = {nullptr};
    EXPECT_EQ(cudaLaunchKernel(reinterpret_cast<const void *>(&std::strlen), dim3(1), dim3(1), args, 0, nullptr),
              cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
}

TEST(CpuRuntime, LaunchThroughCudaLaunchKernelRunsTheKernel)
{
    // The entry point that CUDA 12's stubs call, here called directly.
    uint8_t *image_d = nullptr;
    ASSERT_EQ(cudaMalloc(&image_d, 32 * 4), cudaSuccess);
    void *args[] = {&image_d};
    ASSERT_EQ(cudaLaunchKernel(reinterpret_cast<const void *>(&test_image), dim3(1), dim3(32), args, 0, nullptr),
              cudaSuccess);
    uint8_t host[32 * 4] = {};
    ASSERT_EQ(cudaMemcpy(host, image_d, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(host[31 * 4 + 2], 255);
    EXPECT_EQ(cudaFree(image_d), cudaSuccess);
}

// --- copies ---------------------------------------------------------------------------------------------------------

struct Copy
{
    const char *name;
    // Offsets into the 4096-byte device buffer; a negative one names the host buffer instead.
    long dst;
    long src;
    size_t bytes;
    cudaMemcpyKind kind;
    cudaError_t expected;
};

PRINTS_BY_NAME(Copy)

using Memcpy = testing::TestWithParam<Copy>;

TEST_P(Memcpy, ChecksTheDeviceSideAndTheKind)
{
    const Copy &c = GetParam();
    const size_t size = 4096;
    uint8_t *device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, size), cudaSuccess);
    std::vector<uint8_t> host(2 * size, 0x42);
    auto where = [&](long offset) -> uint8_t * { return offset < 0 ? host.data() : device + offset; };

    EXPECT_EQ(cudaMemcpy(where(c.dst), where(c.src), c.bytes, c.kind), c.expected);
    EXPECT_EQ(cudaGetLastError(), c.expected);
    EXPECT_EQ(cudaFree(device), cudaSuccess);
}

const long host = -1;

INSTANTIATE_TEST_SUITE_P(
    CpuRuntime, Memcpy,
    testing::Values(
        Copy{"WholeBufferToHost", host, 0, 4096, cudaMemcpyDeviceToHost, cudaSuccess},
        Copy{"WholeBufferFromHost", 0, host, 4096, cudaMemcpyHostToDevice, cudaSuccess},
        Copy{"TailOfBufferToHost", host, 4000, 96, cudaMemcpyDeviceToHost, cudaSuccess},
        Copy{"InsideTheBuffer", 0, 2048, 2048, cudaMemcpyDeviceToDevice, cudaSuccess},
        Copy{"KindInferred", host, 0, 16, cudaMemcpyDefault, cudaSuccess},
        Copy{"OneBytePastTheEnd", host, 0, 4097, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
        Copy{"StartsPastTheEnd", host, 4096, 1, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
        Copy{"HostPointerAsDeviceSource", host, host, 16, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
        Copy{"DeviceToHostGivenTheOtherWayRound", 0, host, 16, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
        Copy{"HostToDeviceIntoHostMemory", host, host, 16, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        Copy{"HostToHostFromDeviceMemory", host, 0, 16, cudaMemcpyHostToHost, cudaErrorInvalidValue},
        Copy{"NoSuchKind", host, 0, 16, static_cast<cudaMemcpyKind>(7), cudaErrorInvalidMemcpyDirection}),
    case_name<Copy>);

TEST(CpuRuntime, CopyMustNotSpanTwoBuffers)
{
    uint8_t *a = nullptr;
    uint8_t *b = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 256), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&b, 256), cudaSuccess);
    uint8_t *low = a < b ? a : b;
    uint8_t host[512];
    // Whatever lies between the two, no copy may run from one buffer into the next.
    EXPECT_EQ(cudaMemcpy(host, low, sizeof host, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(cudaFree(b), cudaSuccess);
}

TEST(CpuRuntime, CopyMovesTheBytes)
{
    uint8_t *device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 8), cudaSuccess);
    const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {};
    ASSERT_EQ(cudaMemcpy(device, in, 8, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(out, device, 8, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(std::memcmp(in, out, 8), 0);
    EXPECT_EQ(cudaFree(device), cudaSuccess);
}

// A large copy is cut into pieces that several threads copy; every byte must arrive and none beyond. The sizes lie
// on both sides of where copies start to be cut (256 kB) and leave every kind of remainder in a piece: none, one
// byte, part of a cache line, a cache line and a byte, and nearly a whole power-of-two piece.
TEST(CpuRuntime, LargeCopiesMoveEveryByte)
{
    const size_t kib = 1024;
    const size_t image = expected::image_bytes;
    const size_t sizes[] = {256 * kib - 1,         256 * kib,          256 * kib + 1,          image - 1,
                            image,                 image + 1,          image + 63,             image + 65,
                            image + 4 * kib - 1,   image + 16 * kib - 1, image + 64 * kib - 1, 5 * 1024 * kib + 12345};
    for (const size_t bytes : sizes)
    {
        std::vector<uint8_t> in(bytes), out(bytes + 64, 0xee);
        for (size_t i = 0; i < bytes; ++i)
            in[i] = uint8_t(i * 7 + i / 251);
        uint8_t *device = nullptr;
        ASSERT_EQ(cudaMalloc(&device, bytes), cudaSuccess);
        ASSERT_EQ(cudaMemcpy(device, in.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
        ASSERT_EQ(cudaMemcpy(out.data(), device, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
        size_t wrong = 0;
        for (size_t i = 0; i < bytes; ++i)
            wrong += out[i] != in[i];
        EXPECT_EQ(wrong, 0u) << bytes << " bytes";
        EXPECT_EQ(out[bytes], 0xee) << "written past the end, " << bytes << " bytes";
        EXPECT_EQ(cudaFree(device), cudaSuccess);
    }
}

// --- allocation, probe and error texts --------------------------------------------------------------------------------

TEST(CpuRuntime, MallocFailures)
{
    EXPECT_EQ(cudaMalloc(nullptr, 16), cudaErrorInvalidValue);
    void *p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, size_t(1) << 62), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaFree(&p), cudaErrorInvalidValue) << "not a device buffer";
}

// The device's free memory, as it reports it.
size_t free_memory()
{
    size_t free = 0;
    size_t total = 0;
    EXPECT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
    EXPECT_LE(free, total);
    return free;
}

// The device has a fixed amount of memory: what is held counts against it until it is freed, and the last byte can
// be taken but not one more.
TEST(CpuRuntime, MemoryHeldCountsAgainstTheLimitUntilFreed)
{
    size_t free = 0;
    size_t total = 0;
    ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
    ASSERT_GT(free, size_t(1) << 20);
    const size_t image = expected::image_bytes;
    void *a = nullptr;
    void *b = nullptr;
    void *c = nullptr;
    ASSERT_EQ(cudaMalloc(&a, image), cudaSuccess);
    EXPECT_EQ(free_memory(), free - image);
    // All but 4096 bytes, then more than what is left, then exactly what is left, then one byte more.
    ASSERT_EQ(cudaMalloc(&b, free - image - 4096), cudaSuccess);
    EXPECT_EQ(free_memory(), 4096u);
    EXPECT_EQ(cudaMalloc(&c, 4097), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    ASSERT_EQ(cudaMalloc(&c, 4096), cudaSuccess);
    EXPECT_EQ(free_memory(), 0u);
    void *d = nullptr;
    EXPECT_EQ(cudaMalloc(&d, 1), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    // What is freed can be taken again, and a failed free gives nothing back.
    EXPECT_EQ(cudaFree(b), cudaSuccess);
    EXPECT_EQ(free_memory(), free - image - 4096);
    EXPECT_EQ(cudaFree(b), cudaErrorInvalidValue) << "freed twice";
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    EXPECT_EQ(free_memory(), free - image - 4096);
    ASSERT_EQ(cudaMalloc(&b, free - image - 4096), cudaSuccess);
    EXPECT_EQ(cudaFree(b), cudaSuccess);
    EXPECT_EQ(cudaFree(c), cudaSuccess);
    EXPECT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(free_memory(), free) << "bytes still counted as held after every buffer was freed";
    EXPECT_EQ(cudaMemGetInfo(nullptr, &total), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
}

// Host threads may allocate, copy and free at once; under ThreadSanitizer this also checks the memory accounting.
TEST(CpuRuntime, AllocationsFromSeveralHostThreads)
{
    const size_t free = free_memory();
    const int host_threads = 4;
    const int rounds = 200;
    std::vector<int> failures(host_threads, 0);
    std::vector<std::thread> hosts;
    for (int h = 0; h < host_threads; ++h)
        hosts.emplace_back([&, h] {
            std::vector<uint8_t> in(64 * 1024, uint8_t(h + 1)), out(in.size());
            for (int r = 0; r < rounds; ++r)
            {
                void *p = nullptr;
                failures[h] += cudaMalloc(&p, in.size()) != cudaSuccess;
                failures[h] += cudaMemcpy(p, in.data(), in.size(), cudaMemcpyHostToDevice) != cudaSuccess;
                failures[h] += cudaMemcpy(out.data(), p, out.size(), cudaMemcpyDeviceToHost) != cudaSuccess;
                failures[h] += out != in;
                failures[h] += cudaFree(p) != cudaSuccess;
            }
            failures[h] += cudaGetLastError() != cudaSuccess;
        });
    for (std::thread &t : hosts)
        t.join();
    for (int h = 0; h < host_threads; ++h)
        EXPECT_EQ(failures[h], 0) << "host thread " << h;
    EXPECT_EQ(free_memory(), free) << "bytes still counted as held after every thread freed its buffers";
}

// Host threads that ask for the last of the memory at once: the limit is checked and the memory taken in one step,
// so no more of them get theirs than the device holds.
TEST(CpuRuntime, TheLastOfTheMemoryGoesToAsManyThreadsAsItHolds)
{
    const size_t free = free_memory();
    const int host_threads = 6;
    const size_t each = free / 3 + 1;  // two fit, a third does not
    std::vector<void *> got(host_threads, nullptr);
    std::vector<cudaError_t> results(host_threads, cudaSuccess);
    std::vector<std::thread> hosts;
    for (int h = 0; h < host_threads; ++h)
        hosts.emplace_back([&, h] { results[h] = cudaMalloc(&got[h], each); });
    for (std::thread &t : hosts)
        t.join();
    int taken = 0;
    for (int h = 0; h < host_threads; ++h)
    {
        if (results[h] == cudaSuccess)
            ++taken;
        else
            EXPECT_EQ(results[h], cudaErrorMemoryAllocation) << "host thread " << h;
    }
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(free_memory(), free - size_t(taken) * each);
    for (int h = 0; h < host_threads; ++h)
        if (results[h] == cudaSuccess)
            EXPECT_EQ(cudaFree(got[h]), cudaSuccess);
    EXPECT_EQ(free_memory(), free);
}

TEST(CpuRuntime, AllocationsAreDistinctAndAligned)
{
    void *a = nullptr;
    void *b = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 1), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&b, 1), cudaSuccess);
    EXPECT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 256, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 256, 0u);
    EXPECT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(cudaFree(b), cudaSuccess);
}

TEST(CpuRuntime, ProbeFindsTheDevice)
{
    int device = -1;
    EXPECT_EQ(cudaGetDevice(&device), cudaSuccess);
    EXPECT_EQ(device, 0);
}

// Every code the stand-in names has a text, and every other code the runtime's text for one it does not know. Which
// codes its sources return is the lint's to check against its table ("every error the stand-in returns has its name
// and text").
TEST(CpuRuntime, EveryErrorItNamesHasAText)
{
    const std::string unknown_name = cudaGetErrorName(static_cast<cudaError_t>(12345));
    const std::string unknown_text = cudaGetErrorString(static_cast<cudaError_t>(12345));
    EXPECT_EQ(unknown_text, "unrecognized error code");
    size_t named = 0;
    for (int code = 0; code < 1000; ++code)
    {
        const auto error = static_cast<cudaError_t>(code);
        const char *name = cudaGetErrorName(error);
        const char *text = cudaGetErrorString(error);
        ASSERT_NE(name, nullptr);
        ASSERT_NE(text, nullptr);
        if (name == unknown_name)
            EXPECT_EQ(std::string(text), unknown_text) << code;
        else
        {
            ++named;
            EXPECT_GT(std::strlen(text), 0u) << code;
            EXPECT_NE(std::string(text), unknown_text) << name;
        }
    }
    EXPECT_GT(named, 1u);
    EXPECT_STREQ(cudaGetErrorString(cudaSuccess), "no error");
}

}  // namespace
