// The tests' kernel table for the CPU stand-in: the program's kernel and the tests' own, compiled for the CPU.
#include <iterator>

#include "cpu_runtime/kernel_table.h"

namespace cpu_kernels
{
#include "../../kernel.cu"
#include "thread_numbers.cuh"
}  // namespace cpu_kernels

// Their launch stubs, which nvcc generated.
void test_image(unsigned char *image);
void write_thread_numbers(unsigned *numbers, unsigned first);

namespace
{
constexpr cpu_runtime::CpuKernel kernels[] = {
    cpu_runtime::cpu_kernel<&test_image, &cpu_kernels::test_image>(),
    cpu_runtime::cpu_kernel<&write_thread_numbers, &cpu_kernels::write_thread_numbers>(),
};
}  // namespace

constexpr cpu_runtime::KernelTable cpu_runtime::program_kernels = {kernels, std::size(kernels)};
