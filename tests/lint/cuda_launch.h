// Read by clang-tidy alone, which parses main.cu in clang's CUDA mode without clang's own CUDA wrapper headers
// (they do not know this toolkit): what those would have supplied for a <<<...>>> call.
#pragma once
#undef __global__
#define __global__ __attribute__((global))
extern "C" unsigned __cudaPushCallConfiguration(dim3 gridDim, dim3 blockDim, size_t sharedMem = 0,
                                                struct CUstream_st *stream = nullptr);
