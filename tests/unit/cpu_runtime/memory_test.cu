// Device memory on the CPU runtime (memory.cpp): copies checked against the device buffers and their kind, large
// copies, and allocations within the device's fixed memory, from one host thread or several.
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "expected/program.h"
#include "support/case_table.h"

namespace
{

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
    testing::Values(Copy{"WholeBufferToHost", host, 0, 4096, cudaMemcpyDeviceToHost, cudaSuccess},
                    Copy{"WholeBufferFromHost", 0, host, 4096, cudaMemcpyHostToDevice, cudaSuccess},
                    Copy{"TailOfBufferToHost", host, 4000, 96, cudaMemcpyDeviceToHost, cudaSuccess},
                    Copy{"InsideTheBuffer", 0, 2048, 2048, cudaMemcpyDeviceToDevice, cudaSuccess},
                    Copy{"KindInferred", host, 0, 16, cudaMemcpyDefault, cudaSuccess},
                    Copy{"OneBytePastTheEnd", host, 0, 4097, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
                    Copy{"StartsPastTheEnd", host, 4096, 1, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
                    Copy{"HostPointerAsDeviceSource", host, host, 16, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
                    Copy{"DeviceToHostGivenTheOtherWayRound", 0, host, 16, cudaMemcpyDeviceToHost,
                         cudaErrorInvalidValue},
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
    const size_t sizes[] = {256 * kib - 1,
                            256 * kib,
                            256 * kib + 1,
                            image - 1,
                            image,
                            image + 1,
                            image + 63,
                            image + 65,
                            image + 4 * kib - 1,
                            image + 16 * kib - 1,
                            image + 64 * kib - 1,
                            5 * kib * kib + 12345};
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

TEST(CpuRuntime, MallocFailures)
{
    EXPECT_EQ(cudaMalloc(nullptr, 16), cudaErrorInvalidValue);
    void *p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, size_t(1) << 62), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaFree(static_cast<void *>(&p)), cudaErrorInvalidValue) << "not a device buffer";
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
    hosts.reserve(size_t(host_threads));
    for (int h = 0; h < host_threads; ++h)
        hosts.emplace_back([&, h] {
            std::vector<uint8_t> in(size_t(64) * 1024, uint8_t(h + 1)), out(in.size());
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
    hosts.reserve(size_t(host_threads));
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

}  // namespace
