// The launch path: the call configuration a <<<...>>> call site pushes, the stub's launch, and cudaDeviceSynchronize.
#include <cstdint>
#include <string>
#include <vector>

#include "internal.h"

extern "C" {
// These declarations give the functions C linkage, which the definitions at the end of the file
// keep without repeating it; the generated launch code links to them by these unmangled names.
unsigned __cudaPushCallConfiguration(dim3 gridDim, dim3 blockDim, size_t sharedMem, struct CUstream_st *stream);
cudaError_t __cudaPopCallConfiguration(dim3 *gridDim, dim3 *blockDim, size_t *sharedMem, void *stream);
cudaError_t __cudaGetKernel(cudaKernel_t *kernel, const void *hostFun);
cudaError_t __cudaLaunchKernel(cudaKernel_t kernel, dim3 gridDim, dim3 blockDim, void **args, size_t sharedMem,
                               cudaStream_t stream);
}

namespace cpu_runtime
{
namespace
{

// --- call configuration -------------------------------------------------------------------------------------------

struct Configuration
{
    dim3 grid;
    dim3 block;
    // Bytes of dynamic shared memory asked for per block.
    size_t shared;
    cudaStream_t stream;
};

// Each host thread has its own stack of pushed configurations, as with the real runtime.
thread_local std::vector<Configuration> configurations;

// The limits of every device of compute capability 5.2 and later.
cudaError_t check_configuration(dim3 grid, dim3 block, size_t shared)
{
    if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0)
        return cudaErrorInvalidConfiguration;
    // The product is tested as well as each axis: 32x32x1 makes 1024 threads and passes, while
    // 32x32x2 makes 2048 and fails with every axis in range.
    if (block.x > 1024 || block.y > 1024 || block.z > 64 || uint64_t(block.x) * block.y * block.z > 1024)
        return cudaErrorInvalidConfiguration;
    if (grid.x > 2147483647u || grid.y > 65535 || grid.z > 65535)
        return cudaErrorInvalidConfiguration;
    // Exactly 49152 bytes still pass. Too much shared memory is reported as a bad value, not as a
    // bad configuration.
    if (shared > size_t(48) * 1024)
        return cudaErrorInvalidValue;
    return cudaSuccess;
}

// Both launch entry points end here; entry only names the caller in the trace. Checks come first,
// then the trace, then the run, so a refused launch is traced but runs nothing.
cudaError_t launch(const char *entry, const RegisteredKernel *f, dim3 grid, dim3 block, void **args, size_t shared,
                   cudaStream_t stream)
{
    const Timed timed(stats().launch_ns);
    cudaError_t err = cudaSuccess;
    // A null f is a kernel that was never registered, a null cpu one without a CPU version; the
    // caller gets the same error for both.
    if (f == nullptr || f->cpu == nullptr)
        err = cudaErrorInvalidDeviceFunction;
    else
        err = check_configuration(grid, block, shared);
    // Tested last, so that only launches that would otherwise run are counted towards an injected
    // fault.
    if (err == cudaSuccess && inject_fault(Faultable::launch))
        err = cudaErrorLaunchFailure;

    // The argument values are formatted only for a trace, not on every launch.
    const std::string values = f && f->cpu && args && tracing() ? f->cpu->describe_args(args) : "?";
    trace("%s kernel=%s grid=%ux%ux%u block=%ux%ux%u shared=%zu stream=%p args=%p values=%s -> %d", entry,
          f ? f->device_name.c_str() : "?", grid.x, grid.y, grid.z, block.x, block.y, block.z, shared,
          static_cast<void *>(stream), static_cast<void *>(args), values.c_str(), int(err));
    // Past this point f and f->cpu are known not to be null.
    if (err != cudaSuccess)
        return keep_last_error(err);

    // The work is done before the launch returns; a later cudaDeviceSynchronize has nothing left to wait for.
    f->cpu->run(grid, block, args);
    // Counts completed launches only, whereas the timer above also covers refused ones.
    add(stats().launches, 1);
    return cudaSuccess;
}

}  // namespace

}  // namespace cpu_runtime

using namespace cpu_runtime;

unsigned __cudaPushCallConfiguration(dim3 gridDim, dim3 blockDim, size_t sharedMem, struct CUstream_st *stream)
{
    // Last in, first out: a launch made between another's push and pop takes its own configuration
    // and leaves the outer one in place.
    configurations.push_back(Configuration{gridDim, blockDim, sharedMem, stream});
    // Zero tells the call site to go on and call the stub.
    return 0;
}

cudaError_t __cudaPopCallConfiguration(dim3 *gridDim, dim3 *blockDim, size_t *sharedMem, void *stream)
{
    // With nothing pushed on this thread, the outputs are left unwritten.
    if (configurations.empty())
        return keep_last_error(cudaErrorMissingConfiguration);
    // Copied, since pop_back ends the life of the element that back() refers to.
    const Configuration c = configurations.back();
    configurations.pop_back();
    *gridDim = c.grid;
    *blockDim = c.block;
    *sharedMem = c.shared;
    *static_cast<cudaStream_t *>(stream) = c.stream;
    return cudaSuccess;
}

cudaError_t __cudaGetKernel(cudaKernel_t *kernel, const void *hostFun)
{
    const RegisteredKernel *f = find_registered_kernel(hostFun);
    if (f == nullptr)
        return keep_last_error(cudaErrorInvalidDeviceFunction);
    // The handle is the registration record itself.
    *kernel = reinterpret_cast<cudaKernel_t>(const_cast<RegisteredKernel *>(f));
    return cudaSuccess;
}

cudaError_t __cudaLaunchKernel(cudaKernel_t kernel, dim3 gridDim, dim3 blockDim, void **args, size_t sharedMem,
                               cudaStream_t stream)
{
    // The handle is cast back without a lookup, so it must come from __cudaGetKernel; launch turns
    // down a null one.
    return launch("__cudaLaunchKernel", reinterpret_cast<const RegisteredKernel *>(kernel), gridDim, blockDim, args,
                  sharedMem, stream);
}

cudaError_t cudaLaunchKernel(const void *func, dim3 gridDim, dim3 blockDim, void **args, size_t sharedMem,
                             cudaStream_t stream)
{
    // Takes the stub's address instead of a handle, so it is looked up on each call; an
    // unregistered one arrives in launch as null.
    return launch("cudaLaunchKernel", find_registered_kernel(func), gridDim, blockDim, args, sharedMem, stream);
}

cudaError_t cudaDeviceSynchronize()
{
    const Timed timed(stats().synchronize_ns);
    // Only an injected fault can make this call fail.
    cudaError_t err = inject_fault(Faultable::synchronize) ? cudaErrorLaunchFailure : cudaSuccess;
    trace("cudaDeviceSynchronize -> %d", int(err));
    return keep_last_error(err);
}
