// Read by clang-tidy alone, which parses the CUDA sources in clang's CUDA mode, host side, without clang's own CUDA
// wrapper headers (they do not know every toolkit): what those would have supplied. The toolkit's headers mark
// nothing for a compiler that is not nvcc, so the attributes are given here, and a <<<...>>> call needs its
// configuration call declared.
#pragma once
#undef __global__
#define __global__ __attribute__((global))
#undef __device__
#define __device__ __attribute__((device))
#undef __host__
#define __host__ __attribute__((host))
extern "C" unsigned __cudaPushCallConfiguration(dim3 gridDim, dim3 blockDim, size_t sharedMem = 0,
                                                struct CUstream_st *stream = nullptr);
