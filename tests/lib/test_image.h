// The image kernel as the tests and benchmarks that launch it declare it, as main.cu does: nvcc turns each launch
// into a call of its generated stub, and the linker finds the kernel module's.
#pragma once

__global__ void test_image(unsigned char *image);
