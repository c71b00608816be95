// The tests' kernel table for the CPU stand-in: the program's kernel and the tests' own, compiled for the CPU.
#include <iterator>

#include "cpu_runtime/kernel_table.h"

// The CPU versions under names of their own: the launch stubs nvcc generated have the kernels'.
#define test_image cpu_test_image
#define write_thread_numbers cpu_write_thread_numbers
#include "../../kernel.cu"
#include "thread_numbers.cuh"
#undef test_image
#undef write_thread_numbers

// Their launch stubs, which nvcc generated.
void test_image(unsigned char *image);
void write_thread_numbers(unsigned *numbers, unsigned first);

namespace
{
constexpr cpu_runtime::CpuKernel kernels[] = {
    cpu_runtime::cpu_kernel<&test_image, &cpu_test_image>(),
    cpu_runtime::cpu_kernel<&write_thread_numbers, &cpu_write_thread_numbers>(),
};
}  // namespace

constexpr cpu_runtime::KernelTable cpu_runtime::program_kernels = {kernels, std::size(kernels)};
