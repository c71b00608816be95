// Runs a kernel compiled for the CPU over a whole grid.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "device.h"
#include "internal.h"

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

    // One worker's share of the blocks. The kernel is a template constant, so its body inlines into the thread
    // loop; a block's threads run one after another, which is sound because the kernels have no barriers.
    static void blocks(const void *launch, uint64_t first, uint64_t last)
    {
        // A private copy: the kernel's stores through its pointer arguments cannot alias it, so the loop bounds
        // and the arguments stay in registers.
        const Launch l = *static_cast<const Launch *>(launch);
        gridDim = l.grid;
        blockDim = l.block;
        const uint64_t plane = uint64_t(l.grid.x) * l.grid.y;
        for (uint64_t b = first; b < last; ++b)
        {
            blockIdx = make_uint3(unsigned(b % l.grid.x), unsigned(b / l.grid.x % l.grid.y), unsigned(b / plane));
            for (unsigned z = 0; z < l.block.z; ++z)
                for (unsigned y = 0; y < l.block.y; ++y)
                    for (unsigned x = 0; x < l.block.x; ++x)
                    {
                        threadIdx = make_uint3(x, y, z);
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

template <auto Kernel>
constexpr CpuKernel cpu_kernel(const char *device_name)
{
    return CpuKernel{device_name, &Grid<Kernel>::run, &Grid<Kernel>::describe_args};
}

}  // namespace cpu_runtime
