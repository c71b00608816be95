// The image kernel, launched the way the program launches it: through the generated stub, on the CPU runtime.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "expected/kernels.h"
#include "support/case_table.h"

namespace
{

const size_t image_bytes = expected::image_bytes;

std::vector<uint8_t> launch_and_read(dim3 grid, dim3 block, size_t buffer_bytes, uint8_t fill, int launches)
{
    uint8_t *image_d = nullptr;
    EXPECT_EQ(cudaMalloc(&image_d, buffer_bytes), cudaSuccess);
    std::vector<uint8_t> host(buffer_bytes, fill);
    EXPECT_EQ(cudaMemcpy(image_d, host.data(), buffer_bytes, cudaMemcpyHostToDevice), cudaSuccess);
    for (int i = 0; i < launches; ++i)
    {
        test_image<<<grid, block>>>(image_d);
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    }
    EXPECT_EQ(cudaMemcpy(host.data(), image_d, buffer_bytes, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(cudaFree(image_d), cudaSuccess);
    return host;
}

// A pixel's four bytes as they must be: opaque pure blue.
const uint8_t colour[4] = {expected::red, expected::green, expected::blue, expected::alpha};

// Counts the bytes of an image of the given size that are not the pixel's colour.
size_t wrong_bytes(const std::vector<uint8_t> &image, size_t bytes)
{
    size_t wrong = 0;
    for (size_t i = 0; i < bytes; ++i)
        wrong += image[i] != colour[i % 4];
    return wrong;
}

struct Fill
{
    const char *name;
    uint8_t before;  // what the buffer held before the launch
    int launches;
};

PRINTS_BY_NAME(Fill)

using StandardGeometry = testing::TestWithParam<Fill>;

TEST_P(StandardGeometry, EveryPixelIsOpaqueBlue)
{
    const std::vector<uint8_t> image =
        launch_and_read(image_grid, image_block, image_bytes, GetParam().before, GetParam().launches);
    EXPECT_EQ(wrong_bytes(image, image_bytes), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kernel, StandardGeometry,
                         testing::Values(Fill{"ZeroedBuffer", 0x00, 1}, Fill{"OnesBuffer", 0xff, 1},
                                         Fill{"GarbageBuffer", 0xa5, 1}, Fill{"SecondLaunch", 0xa5, 2},
                                         Fill{"ManyLaunches", 0x5a, 7}),
                         case_name<Fill>);

TEST(Kernel, RowStrideComesFromTheLaunch)
{
    // A 12 x 10 image: the kernel must take the width of 12 from the launch. Had it kept a width of its own,
    // rows past the first would land in the guard bytes behind the image.
    const dim3 grid(3, 2, 1);
    const dim3 block(4, 5, 1);
    const size_t bytes = size_t(12) * 10 * 4;
    const size_t guard = size_t(expected::width) * 4 * 10;
    const std::vector<uint8_t> image = launch_and_read(grid, block, bytes + guard, 0xcd, 1);
    EXPECT_EQ(wrong_bytes(image, bytes), 0u);
    size_t guard_changed = 0;
    for (size_t i = bytes; i < bytes + guard; ++i)
        guard_changed += image[i] != 0xcd;
    EXPECT_EQ(guard_changed, 0u);
}

}  // namespace
