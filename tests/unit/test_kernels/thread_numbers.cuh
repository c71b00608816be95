// A kernel of the tests: every GPU thread writes first plus its number in the grid at that number, counting x
// fastest, then y, then z, block after block. With first above zero, a thread that never ran leaves a zero, and two
// threads given the same indices leave another zero. Two arguments of two types, as the grid runner must pass them.
#pragma once

__global__ void write_thread_numbers(unsigned *numbers, unsigned first)
{
    const unsigned block = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
    const unsigned thread = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
    const unsigned index = block * (blockDim.x * blockDim.y * blockDim.z) + thread;
    numbers[index] = first + index;
}
