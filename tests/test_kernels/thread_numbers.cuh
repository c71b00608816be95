// A kernel of the tests: every GPU thread writes its number in the grid, one more than its index counted x fastest,
// then y, then z, block after block, at that index. A thread that never ran leaves a zero; two threads given the
// same indices leave another zero.
#pragma once

__global__ void write_thread_numbers(unsigned *numbers)
{
    const unsigned block = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
    const unsigned thread = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
    const unsigned index = block * (blockDim.x * blockDim.y * blockDim.z) + thread;
    numbers[index] = index + 1;
}
