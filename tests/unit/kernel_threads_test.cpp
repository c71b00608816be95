// Which bytes each GPU thread of the image kernel writes, checked one thread at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_runtime/device.h"
#include "expected/program.h"
#include "support/case_table.h"

// The CPU version of the kernel, private to this source with the index variables it reads (device.h); the program's
// kernel table compiles the same kernel for the launches of kernel_test.cu.
#include "../../kernel.cu"

namespace
{

// The launch's geometry as the tests state it: the last block of the grid, the last thread of a block.
const expected::Extent block = expected::block;
const expected::Extent last_block = {expected::grid.x - 1, expected::grid.y - 1, 0};
const expected::Extent last_thread = {expected::block.x - 1, expected::block.y - 1, 0};

struct Thread
{
    const char *name;
    uint3 block;
    uint3 thread;
    size_t first_byte;  // where the thread's pixel begins
};

PRINTS_BY_NAME(Thread)

using OneThread = testing::TestWithParam<Thread>;

TEST_P(OneThread, WritesItsOwnFourBytesAndNothingElse)
{
    const size_t bytes = expected::image_bytes;
    std::vector<uint8_t> image(bytes, 0x77);
    gridDim = dim3(expected::grid.x, expected::grid.y, expected::grid.z);
    blockDim = dim3(expected::block.x, expected::block.y, expected::block.z);
    blockIdx = GetParam().block;
    threadIdx = GetParam().thread;

    test_image(image.data());

    const size_t first = GetParam().first_byte;
    const uint8_t expected[4] = {expected::red, expected::green, expected::blue, expected::alpha};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(image[first + i], expected[i]) << "byte " << first + i;
    size_t others_changed = 0;
    for (size_t i = 0; i < bytes; ++i)
        others_changed += (i < first || i >= first + 4) && image[i] != 0x77;
    EXPECT_EQ(others_changed, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, OneThread,
    testing::Values(Thread{"FirstThreadFirstPixel", {0, 0, 0}, {0, 0, 0}, 0},
                    Thread{"LastThreadLastPixel",
                           {last_block.x, last_block.y, 0},
                           {last_thread.x, last_thread.y, 0},
                           expected::image_bytes - 4},
                    Thread{"NextBlockAlongARow", {1, 0, 0}, {0, 0, 0}, size_t(block.x) * 4},
                    Thread{"NextBlockDown", {0, 1, 0}, {0, 0, 0}, size_t(block.y) * expected::width * 4},
                    Thread{"InsideABlock",
                           {2, 3, 0},
                           {5, 7, 0},
                           (size_t(3) * block.y + 7) * expected::width * 4 + (size_t(2) * block.x + 5) * 4}),
    case_name<Thread>);

}  // namespace
