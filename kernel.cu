// The image kernel: one thread per pixel, each writing its own pixel opaque blue.
#include <cstddef>
#include <cstdint>

#include "helper_math.h"

__global__ void test_image(unsigned char *image)
{
    // The image size comes from the launch, so the kernel holds no size of its own.
    int2 unnormalized_coordinates = make_int2(blockDim.x, blockDim.y) * make_int2(blockIdx.x, blockIdx.y)
                                  + make_int2(threadIdx.x, threadIdx.y);
    int2 img_res = make_int2(blockDim.x, blockDim.y) * make_int2(gridDim.x, gridDim.y);

    // Rows are img_res.x pixels wide; each pixel is 4 bytes: red, green, blue, alpha.
    size_t img_index = (unnormalized_coordinates.y * img_res.x + unnormalized_coordinates.x) * 4;

    image[img_index + 0] = 0;
    image[img_index + 1] = 0;
    image[img_index + 2] = 255;
    image[img_index + 3] = 255;
}
