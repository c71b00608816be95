// The image kernel as the tests and benchmarks that launch it declare it, as main.cu does: nvcc turns each launch
// into a call of its generated stub, and the linker finds the kernel module's.
#pragma once

#include "pixelwell.h"

__global__ void test_image(unsigned char *image);

// The launch geometry pixelwell's frames use, as a launch takes it.
const dim3 image_grid(pixelwell::grid.x, pixelwell::grid.y, pixelwell::grid.z);
const dim3 image_block(pixelwell::block.x, pixelwell::block.y, pixelwell::block.z);
