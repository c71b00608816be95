// The device probe, the last-error state and the error texts (device_and_errors.cpp).
#include <cstring>
#include <string>

#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

namespace
{

TEST(CpuRuntime, ProbeFindsTheDevice)
{
    int device = -1;
    EXPECT_EQ(cudaGetDevice(&device), cudaSuccess);
    EXPECT_EQ(device, 0);
}

// Every code the stand-in names has a text, and every other code the runtime's text for one it does not know. Which
// codes its sources return is the lint's to check against its table ("every error the stand-in returns has its name
// and text").
TEST(CpuRuntime, EveryErrorItNamesHasAText)
{
    const std::string unknown_name = cudaGetErrorName(static_cast<cudaError_t>(12345));
    const std::string unknown_text = cudaGetErrorString(static_cast<cudaError_t>(12345));
    EXPECT_EQ(unknown_text, "unrecognized error code");
    size_t named = 0;
    for (int code = 0; code < 1000; ++code)
    {
        const auto error = static_cast<cudaError_t>(code);
        const char *name = cudaGetErrorName(error);
        const char *text = cudaGetErrorString(error);
        ASSERT_NE(name, nullptr);
        ASSERT_NE(text, nullptr);
        if (name == unknown_name)
            EXPECT_EQ(std::string(text), unknown_text) << code;
        else
        {
            ++named;
            EXPECT_GT(std::strlen(text), 0u) << code;
            EXPECT_NE(std::string(text), unknown_text) << name;
        }
    }
    EXPECT_GT(named, 1u);
    EXPECT_STREQ(cudaGetErrorString(cudaSuccess), "no error");
}

}  // namespace
