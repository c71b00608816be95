// A program's kernel table: the CPU versions of its kernels, each paired with the launch stub the CUDA compiler
// generated for it, and the grid runner that runs one over a whole launch. A program linked with the stand-in
// defines program_kernels (cpu_kernel.h) with the help of cpu_kernel() below; the stand-in knows no kernel of its own.
//
// A table's source includes each kernel's own source, after this header; then, from a list of its kernels of
// X(<name>, <parameters>, <symbol>) rows, it declares their launch stubs and makes its rows:
//     #include "../kernel.cu"
//     PIXELWELL_KERNELS(CPU_RUNTIME_LAUNCH_STUB)
//     constexpr cpu_runtime::CpuKernel kernels[] = {PIXELWELL_KERNELS(CPU_RUNTIME_KERNEL_ROW)};
// Compiled here, a kernel is its CPU version, under its own name: __global__ makes it internal to the source
// (device.h), so it is no clash for the launch stub of that name, nor for another source that compiles the same
// kernel. The stub is declared under a name of its own and bound to it by the symbol the list gives, which the linker
// then finds in the kernel's object, as the tests expect of its device code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "cpu_kernel.h"
#include "device.h"

// A kernel's launch stub, as nvcc generates it, under its symbol, and its row of the table: for X-macro lists of
// kernels.
#define CPU_RUNTIME_LAUNCH_STUB(name, parameters, symbol) void cpu_runtime_stub_##name parameters __asm__(symbol);
#define CPU_RUNTIME_KERNEL_ROW(name, parameters, symbol) cpu_runtime::cpu_kernel<&cpu_runtime_stub_##name, &(name)>(),

// The thread loop is compiled for AVX2 as well, taken where the CPU has it: a kernel's contiguous stores then go 32
// bytes at a time rather than the x86-64 baseline's 16, which filled an image at half the speed. A table defined with
// CPU_RUNTIME_WIDE_STORES empty has the baseline's loop alone, as the thread sanitizer's build does: the loader runs
// the choice's resolver before that sanitizer's runtime is there, and the instrumented resolver then crashed.
#ifndef CPU_RUNTIME_WIDE_STORES
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define CPU_RUNTIME_WIDE_STORES __attribute__((target_clones("avx2", "default")))
#else
#define CPU_RUNTIME_WIDE_STORES
#endif
#endif

namespace cpu_runtime
{

template <auto Kernel>
struct Grid;

template <typename... Args, void (*Kernel)(Args...)>
struct Grid<Kernel>
{
    struct Launch
    {
        dim3 grid;
        dim3 block;
        std::tuple<std::decay_t<Args>...> params;
    };

    // A run of the blocks. The kernel is a template constant, so its body inlines into the thread loop; a block's
    // threads run one after another, which is sound because the kernels have no barriers.
    CPU_RUNTIME_WIDE_STORES static void blocks(const void *launch, uint64_t first, uint64_t last)
    {
        // A private copy: the kernel's stores through its pointer arguments cannot alias it, so the loop bounds
        // and the arguments stay in registers.
        const Launch l = *static_cast<const Launch *>(launch);
        gridDim = l.grid;
        blockDim = l.block;
        const uint64_t plane = uint64_t(l.grid.x) * l.grid.y;
        // The thread loops count in int (a block has at most 1,024 threads), as the kernels do when they turn an
        // index into an int: the compiler can then follow a pixel's address from one thread to the next, and
        // vectorises the x loop where the kernel's stores are contiguous.
        const int bx = int(l.block.x);
        const int by = int(l.block.y);
        const int bz = int(l.block.z);
        for (uint64_t b = first; b < last; ++b)
        {
            blockIdx = make_uint3(unsigned(b % l.grid.x), unsigned(b / l.grid.x % l.grid.y), unsigned(b / plane));
            for (int z = 0; z < bz; ++z)
                for (int y = 0; y < by; ++y)
                    for (int x = 0; x < bx; ++x)
                    {
                        threadIdx = make_uint3(unsigned(x), unsigned(y), unsigned(z));
                        std::apply(Kernel, l.params);
                    }
        }
    }

    template <std::size_t... I>
    static Launch make_launch(dim3 grid, dim3 block, void **args, std::index_sequence<I...>)
    {
        // Each element of the argument array points to one argument, as the launch stub laid them out.
        return Launch{grid, block, {*static_cast<std::decay_t<Args> *>(args[I])...}};
    }

    static void run(dim3 grid, dim3 block, void **args)
    {
        const Launch l = make_launch(grid, block, args, std::index_sequence_for<Args...>{});
        run_blocks(uint64_t(grid.x) * grid.y * grid.z, &blocks, &l);
    }

    template <typename T>
    static std::string describe(void *arg)
    {
        char text[64];
        if constexpr (std::is_pointer_v<T>)
            std::snprintf(text, sizeof text, "%p", static_cast<const void *>(*static_cast<T *>(arg)));
        else if constexpr (std::is_integral_v<T>)
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(*static_cast<T *>(arg)));
        else
            std::snprintf(text, sizeof text, "<%zu bytes>", sizeof(T));
        return text;
    }

    static std::string describe_args(void **args)
    {
        std::string text;
        std::size_t i = 0;
        ((text += (i == 0 ? "" : ","), text += describe<std::decay_t<Args>>(args[i++])), ...);
        return text;
    }
};

template <auto Function>
const void *address_of()
{
    return reinterpret_cast<const void *>(Function);
}

// The table entry of one kernel: Stub is the launch stub (the kernel as host code declares it), Kernel its CPU
// version. The compiler checks that the two take the same arguments, and the linker that the stub exists.
template <auto Stub, auto Kernel>
constexpr CpuKernel cpu_kernel()
{
    static_assert(std::is_same_v<decltype(Stub), decltype(Kernel)>,
                  "the CPU version of a kernel must take the arguments its launch stub takes");
    return CpuKernel{&address_of<Stub>, &Grid<Kernel>::run, &Grid<Kernel>::describe_args};
}

}  // namespace cpu_runtime
