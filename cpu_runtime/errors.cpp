// The device probe, the last-error state and the error texts.
#include "internal.h"

namespace cpu_runtime
{
namespace
{
// As with the real runtime, each host thread has its own last error.
thread_local cudaError_t last_error = cudaSuccess;
}  // namespace

cudaError_t record(cudaError_t err)
{
    if (err != cudaSuccess)
        last_error = err;
    return err;
}

}  // namespace cpu_runtime

using namespace cpu_runtime;

cudaError_t cudaGetDevice(int *device)
{
    cudaError_t err = cudaSuccess;
    if (device == nullptr)
        err = cudaErrorInvalidValue;
    else if (no_device())
        err = cudaErrorNoDevice;
    else
        *device = 0;  // the one CPU "device" is always current
    trace("cudaGetDevice -> %d", int(err));
    return record(err);
}

cudaError_t cudaGetLastError()
{
    const cudaError_t err = last_error;
    last_error = cudaSuccess;
    trace("cudaGetLastError -> %d", int(err));
    return err;
}

const char *cudaGetErrorString(cudaError_t error)
{
    // The real runtime's texts for every code the stand-in returns.
    switch (error)
    {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorMissingConfiguration: return "__global__ function call is not configured";
    case cudaErrorInvalidDeviceFunction: return "invalid device function";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorIllegalAddress: return "an illegal memory access was encountered";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
    default: return "unrecognized error code";
    }
}
