// Lets CUDA device code compile with the host compiler, for the CPU version of a kernel.
#pragma once

// For the host compiler the toolkit's headers define __global__, __device__ and __host__ as nothing, and give the
// vector types (uint3, dim3, int2) with their make_* constructors.
#include <cuda_runtime_api.h>
#include <vector_functions.h>

// A kernel becomes an ordinary function that the grid runner's thread loop inlines, so a GPU thread costs no call.
#undef __global__
#define __global__ __attribute__((always_inline)) inline

// The built-in index variables, one definition for the whole program. One CPU thread runs the GPU threads of a block
// one after another, so each worker holds the indices of the GPU thread it is running now. Inline rather than
// extern: an extern thread_local costs an initialisation check on every access inside the thread loop.
inline thread_local uint3 threadIdx;
inline thread_local uint3 blockIdx;
inline thread_local dim3 blockDim;
inline thread_local dim3 gridDim;
