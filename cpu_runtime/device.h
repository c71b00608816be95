// Lets CUDA device code compile with the host compiler.
#pragma once

// For the host compiler the toolkit's headers define __global__, __device__ and __host__ as nothing, and give the
// vector types (uint3, dim3, int2) with their make_* constructors.
#include <cuda_runtime_api.h>
#include <vector_functions.h>

// A kernel becomes an ordinary function that the grid runner's thread loop inlines, so a GPU thread costs no call.
#undef __global__
#define __global__ __attribute__((always_inline)) inline

// The built-in index variables. One CPU thread runs the GPU threads of a block one after another, so each worker
// holds the indices of the GPU thread it is running now.
static thread_local uint3 threadIdx;
static thread_local uint3 blockIdx;
static thread_local dim3 blockDim;
static thread_local dim3 gridDim;
