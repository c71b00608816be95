// pixelwell's kernels as the tests and benchmarks that launch them declare them, as main.cu does: nvcc turns each
// launch into a call of its generated stub, and the linker finds the kernel module's. And the launch geometry
// pixelwell's frames use, as a launch takes it.
#pragma once

#include "pixelwell_kernels.h"
#include "program.h"

#define HARNESS_DECLARE_KERNEL(name, parameters, symbol) __global__ void name parameters;
PIXELWELL_KERNELS(HARNESS_DECLARE_KERNEL)
#undef HARNESS_DECLARE_KERNEL

const dim3 image_grid(expected::grid.x, expected::grid.y, expected::grid.z);
const dim3 image_block(expected::block.x, expected::block.y, expected::block.z);
