// The device probe, the last-error state and the error texts.
#include "internal.h"

namespace cpu_runtime
{
namespace
{
// As with the real runtime, each host thread has its own last error.
thread_local cudaError_t last_error = cudaSuccess;
}  // namespace

cudaError_t keep_last_error(cudaError_t err)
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
    return keep_last_error(err);
}

cudaError_t cudaGetLastError()
{
    const cudaError_t err = last_error;
    last_error = cudaSuccess;
    trace("cudaGetLastError -> %d", int(err));
    return err;
}

namespace
{

// The real runtime's names and texts for every code the stand-in returns (tests/shell/error_texts.bats compares them).
struct ErrorText
{
    cudaError_t code;
    const char *name;
    const char *text;
};
const ErrorText error_texts[] = {
    {cudaSuccess, "cudaSuccess", "no error"},
    {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument"},
    {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of memory"},
    {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration", "invalid configuration argument"},
    {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection", "invalid copy direction for memcpy"},
    {cudaErrorMissingConfiguration, "cudaErrorMissingConfiguration", "__global__ function call is not configured"},
    {cudaErrorInvalidDeviceFunction, "cudaErrorInvalidDeviceFunction", "invalid device function"},
    {cudaErrorNoDevice, "cudaErrorNoDevice", "no CUDA-capable device is detected"},
    {cudaErrorIllegalAddress, "cudaErrorIllegalAddress", "an illegal memory access was encountered"},
    {cudaErrorLaunchFailure, "cudaErrorLaunchFailure", "unspecified launch failure"},
};

const ErrorText *find_error(cudaError_t error)
{
    for (const ErrorText &e : error_texts)
        if (e.code == error)
            return &e;
    return nullptr;
}

}  // namespace

const char *cudaGetErrorString(cudaError_t error)
{
    const ErrorText *e = find_error(error);
    return e ? e->text : "unrecognized error code";
}

const char *cudaGetErrorName(cudaError_t error)
{
    const ErrorText *e = find_error(error);
    return e ? e->name : "unrecognized error code";
}
