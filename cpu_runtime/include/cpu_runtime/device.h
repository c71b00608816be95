// Lets CUDA device code compile with the host compiler, for the CPU version of a kernel.
#pragma once

// For the host compiler the toolkit's headers define __global__, __device__ and __host__ as nothing, and give the
// vector types (uint3, dim3, int2) with their make_* constructors.
#include <cuda_runtime_api.h>
#include <vector_functions.h>

// Included only where the CPU versions of kernels are compiled: a kernel table's source (kernel_table.h), or a test
// that calls a kernel one GPU thread at a time.

// A kernel becomes an ordinary function that the grid runner's thread loop inlines, so a GPU thread costs no call.
// Static, like the index variables below: a source's CPU version of a kernel reads that source's variables, and two
// sources that compile the same kernel each have their own.
#undef __global__
#define __global__ static __attribute__((always_inline)) inline

// The built-in index variables. One CPU thread runs the GPU threads of a block one after another, so each thread holds
// the indices of the GPU thread it is running now. Static: each source that compiles kernels has a set of its own,
// whose address no other code can take, so the compiler knows that a kernel's stores through its pointers leave them
// alone and keeps them in registers.
static thread_local uint3 threadIdx;
static thread_local uint3 blockIdx;
static thread_local dim3 blockDim;
static thread_local dim3 gridDim;
