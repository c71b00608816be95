// Prints the runtime's name and text of every error code from 0 to 999, one "<code> <name>: <text>" a line. Linked
// once with the real CUDA runtime and once with the CPU stand-in, so that tests/shell/error_texts.bats can compare them;
// neither needs a driver for it.
#include <cstdio>

#include <cuda_runtime_api.h>

int main()
{
    for (int code = 0; code < 1000; ++code)
    {
        const auto error = static_cast<cudaError_t>(code);
        std::printf("%d %s: %s\n", code, cudaGetErrorName(error), cudaGetErrorString(error));
    }
    return 0;
}
