// The launch path: the call configuration a <<<...>>> call site pushes, the stub's launch, and the block workers.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "internal.h"

extern "C" {
unsigned __cudaPushCallConfiguration(dim3 gridDim, dim3 blockDim, size_t sharedMem, struct CUstream_st *stream);
cudaError_t __cudaPopCallConfiguration(dim3 *gridDim, dim3 *blockDim, size_t *sharedMem, void *stream);
cudaError_t __cudaGetKernel(cudaKernel_t *kernel, const void *hostFun);
cudaError_t __cudaLaunchKernel(cudaKernel_t kernel, dim3 gridDim, dim3 blockDim, void **args, size_t sharedMem,
                               cudaStream_t stream);
}

namespace cpu_runtime
{
namespace
{

// --- block workers ------------------------------------------------------------------------------------------------

// Workers sleep in a futex wait between launches: they share the cores with the GL rasteriser, so they must not spin
// while idle, and waking them must not funnel them one by one through a mutex.
class Workers
{
public:
    Workers()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 1; i < cores; ++i)
            threads_.emplace_back([this] { serve(); });
    }

    ~Workers()
    {
        stop_.store(true, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    void run(uint64_t blocks, BlockRange body, const void *launch)
    {
        // Several chunks per worker even out blocks that take longer than others.
        const uint64_t parts = uint64_t(threads_.size() + 1) * 4;
        chunk_ = std::max<uint64_t>(1, (blocks + parts - 1) / parts);
        body_ = body;
        launch_ = launch;
        blocks_ = blocks;
        next_.store(0, std::memory_order_relaxed);
        running_.store(unsigned(threads_.size()), std::memory_order_relaxed);
        // Publishes the launch above to the workers.
        generation_.fetch_add(1, std::memory_order_release);
        wake_two();
        work();
        for (unsigned left; (left = running_.load(std::memory_order_acquire)) != 0;)
            running_.wait(left, std::memory_order_acquire);
    }

private:
    // Every woken thread wakes two more, so the wake-ups spread as a tree instead of all waiting on the caller's
    // one system call, and the caller starts on its own blocks at once.
    void wake_two()
    {
        generation_.notify_one();
        generation_.notify_one();
    }

    void work()
    {
        for (;;)
        {
            const uint64_t first = next_.fetch_add(chunk_, std::memory_order_relaxed);
            if (first >= blocks_)
                return;
            body_(launch_, first, std::min(blocks_, first + chunk_));
        }
    }

    void serve()
    {
        unsigned seen = 0;
        for (;;)
        {
            generation_.wait(seen, std::memory_order_acquire);
            seen = generation_.load(std::memory_order_acquire);
            if (stop_.load(std::memory_order_relaxed))
                return;
            wake_two();
            work();
            // The launch returns only when every worker is through with it, so none can miss the next one.
            if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1)
                running_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::atomic<unsigned> generation_{0};
    std::atomic<unsigned> running_{0};
    std::atomic<bool> stop_{false};
    BlockRange body_ = nullptr;
    const void *launch_ = nullptr;
    uint64_t blocks_ = 0;
    uint64_t chunk_ = 1;
    std::atomic<uint64_t> next_{0};
};

// --- call configuration -------------------------------------------------------------------------------------------

struct Configuration
{
    dim3 grid;
    dim3 block;
    size_t shared;
    cudaStream_t stream;
};

// Each host thread has its own stack of pushed configurations, as with the real runtime.
thread_local std::vector<Configuration> configurations;

// The limits of every device of compute capability 5.2 and later.
cudaError_t check_configuration(dim3 grid, dim3 block, size_t shared)
{
    if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0)
        return cudaErrorInvalidConfiguration;
    if (block.x > 1024 || block.y > 1024 || block.z > 64 || uint64_t(block.x) * block.y * block.z > 1024)
        return cudaErrorInvalidConfiguration;
    if (grid.x > 2147483647u || grid.y > 65535 || grid.z > 65535)
        return cudaErrorInvalidConfiguration;
    if (shared > size_t(48) * 1024)
        return cudaErrorInvalidValue;
    return cudaSuccess;
}

cudaError_t launch(const char *entry, const Function *f, dim3 grid, dim3 block, void **args, size_t shared,
                   cudaStream_t stream)
{
    cudaError_t err = cudaSuccess;
    if (f == nullptr || f->cpu == nullptr)
        err = cudaErrorInvalidDeviceFunction;
    else
        err = check_configuration(grid, block, shared);
    if (err == cudaSuccess && inject_fault(Faultable::launch))
        err = cudaErrorLaunchFailure;

    trace("%s kernel=%s grid=%ux%ux%u block=%ux%ux%u shared=%zu stream=%p args=%p values=%s -> %d", entry,
          f ? f->device_name.c_str() : "?", grid.x, grid.y, grid.z, block.x, block.y, block.z, shared,
          static_cast<void *>(stream), static_cast<void *>(args),
          f && f->cpu && args ? f->cpu->describe_args(args).c_str() : "?", int(err));
    if (err != cudaSuccess)
        return record(err);

    // The work is done before the launch returns; a later cudaDeviceSynchronize has nothing left to wait for.
    f->cpu->run(grid, block, args);
    ++stats().launches;
    return cudaSuccess;
}

}  // namespace

void run_blocks(uint64_t blocks, BlockRange body, const void *launch)
{
    // A grid too small to share runs on the caller alone.
    if (blocks < 2)
    {
        body(launch, 0, blocks);
        return;
    }
    // Started on the first launch rather than at start-up, and joined at exit.
    static Workers workers;
    workers.run(blocks, body, launch);
}

}  // namespace cpu_runtime

using namespace cpu_runtime;

unsigned __cudaPushCallConfiguration(dim3 gridDim, dim3 blockDim, size_t sharedMem, struct CUstream_st *stream)
{
    configurations.push_back(Configuration{gridDim, blockDim, sharedMem, stream});
    return 0;
}

cudaError_t __cudaPopCallConfiguration(dim3 *gridDim, dim3 *blockDim, size_t *sharedMem, void *stream)
{
    if (configurations.empty())
        return record(cudaErrorMissingConfiguration);
    const Configuration c = configurations.back();
    configurations.pop_back();
    *gridDim = c.grid;
    *blockDim = c.block;
    *sharedMem = c.shared;
    *static_cast<cudaStream_t *>(stream) = c.stream;
    return cudaSuccess;
}

cudaError_t __cudaGetKernel(cudaKernel_t *kernel, const void *hostFun)
{
    const Function *f = find_function(hostFun);
    if (f == nullptr)
        return record(cudaErrorInvalidDeviceFunction);
    // The handle is the registration record itself.
    *kernel = reinterpret_cast<cudaKernel_t>(const_cast<Function *>(f));
    return cudaSuccess;
}

cudaError_t __cudaLaunchKernel(cudaKernel_t kernel, dim3 gridDim, dim3 blockDim, void **args, size_t sharedMem,
                               cudaStream_t stream)
{
    return launch("__cudaLaunchKernel", reinterpret_cast<const Function *>(kernel), gridDim, blockDim, args,
                  sharedMem, stream);
}

cudaError_t cudaLaunchKernel(const void *func, dim3 gridDim, dim3 blockDim, void **args, size_t sharedMem,
                             cudaStream_t stream)
{
    return launch("cudaLaunchKernel", find_function(func), gridDim, blockDim, args, sharedMem, stream);
}

cudaError_t cudaDeviceSynchronize()
{
    cudaError_t err = inject_fault(Faultable::synchronize) ? cudaErrorLaunchFailure : cudaSuccess;
    trace("cudaDeviceSynchronize -> %d", int(err));
    return record(err);
}
