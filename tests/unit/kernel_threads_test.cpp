// Which bytes each GPU thread of the image kernel writes, checked one thread at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_runtime/device.h"
#include "expected/pixelwell.h"
#include "support/case_table.h"

#include "helper_math.h"

// The CPU version of the kernel, private to this source with the index variables it reads; the program's kernel
// table compiles the same kernel for the launches of kernel_test.cu.
namespace cpu
{
#include "../../kernel.cu"
}  // namespace cpu

namespace
{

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
    const size_t bytes = pixelwell::image_bytes;
    std::vector<uint8_t> image(bytes, 0x77);
    gridDim = dim3(pixelwell::grid.x, pixelwell::grid.y, pixelwell::grid.z);
    blockDim = dim3(pixelwell::block.x, pixelwell::block.y, pixelwell::block.z);
    blockIdx = GetParam().block;
    threadIdx = GetParam().thread;

    cpu::test_image(image.data());

    const size_t first = GetParam().first_byte;
    const uint8_t expected[4] = {pixelwell::red, pixelwell::green, pixelwell::blue, pixelwell::alpha};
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
                    Thread{"LastThreadLastPixel", {19, 19, 0}, {31, 31, 0}, pixelwell::image_bytes - 4},
                    Thread{"NextBlockAlongARow", {1, 0, 0}, {0, 0, 0}, size_t(32) * 4},
                    Thread{"NextBlockDown", {0, 1, 0}, {0, 0, 0}, size_t(32) * pixelwell::width * 4},
                    Thread{"InsideABlock", {2, 3, 0}, {5, 7, 0},
                           size_t((3 * 32 + 7) * pixelwell::width + 2 * 32 + 5) * 4}),
    case_name<Thread>);

}  // namespace
