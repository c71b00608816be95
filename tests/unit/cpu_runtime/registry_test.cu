// The kernels the generated start-up code registers, and a launch of what has no CPU version (registry.cpp).
#include <cstring>

#include <gtest/gtest.h>

// Registered by the generated start-up code like any kernel, but it has no CPU version.
__global__ void no_cpu_version(int *out)
{
    *out = 1;
}

namespace
{

TEST(CpuRuntime, LaunchOfAKernelWithoutACpuVersionFails)
{
    int *out_d = nullptr;
    ASSERT_EQ(cudaMalloc(&out_d, sizeof(int)), cudaSuccess);
    no_cpu_version<<<1, 1>>>(out_d);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(cudaFree(out_d), cudaSuccess);
}

TEST(CpuRuntime, LaunchOfAFunctionThatIsNoKernelFails)
{
    void *args[] = {nullptr};
    EXPECT_EQ(cudaLaunchKernel(reinterpret_cast<const void *>(&std::strlen), dim3(1), dim3(1), args, 0, nullptr),
              cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
}

}  // namespace
