// The program's kernels, compiled a second time by the host compiler so that a launch can run them on the CPU.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "device.h"
#include "grid.h"

// In a namespace of its own, so the CPU version does not clash with the launch stub that nvcc generated under the
// kernel's own name.
namespace cpu_kernels
{
#include "../kernel.cu"
}

namespace cpu_runtime
{

const CpuKernel *find_cpu_kernel(const char *device_name)
{
    // Keyed by the mangled device symbol that the generated start-up code hands to __cudaRegisterFunction.
    static const CpuKernel kernels[] = {
        cpu_kernel<&cpu_kernels::test_image>("_Z10test_imagePh"),
    };
    for (const CpuKernel &k : kernels)
        if (std::strcmp(k.device_name, device_name) == 0)
            return &k;
    return nullptr;
}

}  // namespace cpu_runtime
