// The kernels the generated start-up code registers, the module it registers them in, and a launch of what has no CPU
// version (registry.cpp).
#include <cstring>

#include <gtest/gtest.h>

// Registered by the generated start-up code like any kernel, but it has no CPU version.
__global__ void no_cpu_version(int *out)
{
    *out = 1;
}

// The registration entry points the generated code calls, by their C names, as it declares them.
extern "C" {
void **__cudaRegisterFatBinary(void *fatCubin);
void __cudaRegisterFatBinaryEnd(void **fatCubinHandle);
char __cudaInitModule(void **fatCubinHandle);
void __cudaUnregisterFatBinary(void **fatCubinHandle);
}

namespace
{

// A module registered as the generated start-up code registers one is ready at once: __cudaInitModule says 1.
TEST(CpuRuntime, AModuleRegisteredIsReadyAtOnce)
{
    static const int fat_binary = 0;
    void **handle = __cudaRegisterFatBinary(const_cast<int *>(&fat_binary));
    ASSERT_NE(handle, nullptr);
    __cudaRegisterFatBinaryEnd(handle);
    EXPECT_EQ(__cudaInitModule(handle), 1);
    __cudaUnregisterFatBinary(handle);
}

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
