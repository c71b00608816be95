// pixelwell's kernel table for the CPU stand-in: its kernel compiled a second time, by the host compiler, so that a
// launch can run it on the CPU.
#include <iterator>

#include "cpu_runtime/kernel_table.h"

// The CPU version under a name of its own: the launch stub nvcc generated has the kernel's.
#define test_image cpu_test_image
#include "../kernel.cu"
#undef test_image

// The launch stub nvcc generated for the kernel, as main.cu declares it.
void test_image(unsigned char *image);

namespace
{
constexpr cpu_runtime::CpuKernel kernels[] = {
    cpu_runtime::cpu_kernel<&test_image, &cpu_test_image>(),
};
}  // namespace

constexpr cpu_runtime::KernelTable cpu_runtime::program_kernels = {kernels, std::size(kernels)};
