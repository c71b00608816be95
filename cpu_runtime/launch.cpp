// The launch path: the call configuration a <<<...>>> call site pushes, the stub's launch, and the block workers.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <string>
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

// The cores this process may run on: its affinity mask, which taskset and cgroup cpusets narrow, unlike
// std::thread::hardware_concurrency().
unsigned usable_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Futex waits and wakes on the workers' wake word. It is waited on with a timeout, which std::atomic's wait has not;
// and std::atomic's notify skips the system call when it has seen no thread wait through std::atomic.
void futex_wait(std::atomic<unsigned> &word, unsigned seen, const timespec *timeout)
{
    syscall(SYS_futex, reinterpret_cast<unsigned *>(&word), FUTEX_WAIT_PRIVATE, seen, timeout, nullptr, 0);
}

void futex_wake(std::atomic<unsigned> &word, int threads)
{
    syscall(SYS_futex, reinterpret_cast<unsigned *>(&word), FUTEX_WAKE_PRIVATE, threads, nullptr, nullptr, 0);
}

int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Runs the blocks of a launch (or the pieces of a copy) on one worker thread per core and the caller.
//
// The blocks are cut into chunks, and the chunks into one contiguous share per thread, the caller's first. Each
// thread takes the chunks of its own share and then those left in the others'. So a thread runs the same part of a
// grid launch after launch, and a copy cut in the same proportions finds its bytes in the cache of the thread that
// wrote them; and a worker that wakes late costs the launch nothing, since the others run what it has not taken.
//
// Waking a sleeping thread is a system call, and a sleeping core takes tens of microseconds to answer it, more on a
// virtual machine: in a frame loop, waking fifteen workers for each launch cost more than the launch's work. So the
// workers time the gap between one job and the next, sleep through it, and are awake a short while either side of
// when the next is due, yielding the core to any other thread that wants it (the GL rasteriser's). A job that comes
// when they are asleep wakes them as before: the caller wakes one, and the first to find work wakes the rest.
class Workers
{
public:
    explicit Workers(unsigned threads) : shares_(threads + 1)
    {
        for (unsigned i = 1; i <= threads; ++i)
        {
            threads_.emplace_back([this, i] { serve(i); });
            // Named, so that a profiler or a test tells them from the program's other threads.
            pthread_setname_np(threads_.back().native_handle(), "cpu-runtime");
        }
    }

    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    ~Workers()
    {
        stop_.store(true, std::memory_order_relaxed);
        wake_.fetch_add(1, std::memory_order_release);
        futex_wake(wake_, INT_MAX);
        for (std::thread &t : threads_)
            t.join();
    }

    // False when the grid has too many chunks to share out; the caller then runs it alone.
    bool run(uint64_t blocks, BlockRange body, const void *launch)
    {
        const uint64_t n = shares_.size();
        const uint64_t chunk = std::max<uint64_t>(1, (blocks + n * chunks_per_share - 1) / (n * chunks_per_share));
        const uint64_t chunks = (blocks + chunk - 1) / chunk;
        if (chunks > 0xffffffffu)
            return false;
        const int64_t start = now_ns();
        if (last_end_ != 0)
            remember_gap(last_size_, start - last_end_);

        // Read by the other threads only once they have taken a chunk of this job, which the stores below publish;
        // they are not written again before every chunk taken is done.
        body_ = body;
        launch_ = launch;
        blocks_ = blocks;
        chunk_ = chunk;
        chunks_ = unsigned(chunks);
        done_.store(0, std::memory_order_relaxed);
        woken_.store(false, std::memory_order_relaxed);
        for (uint64_t p = 0; p < n; ++p)
            shares_[p].state.store((chunks * p / n) << 32 | chunks * (p + 1) / n, std::memory_order_release);
        wake_.fetch_add(1, std::memory_order_release);
        futex_wake(wake_, 1);

        work(0);
        // What is left is being run by workers that have taken it; they are seldom far from done.
        for (int spins = 0; spins < 20000 && done_.load(std::memory_order_acquire) != chunks; ++spins)
            pause();
        for (unsigned d; (d = done_.load(std::memory_order_acquire)) != chunks;)
            done_.wait(d, std::memory_order_acquire);

        last_end_ = now_ns();
        last_size_ = blocks;
        const int64_t gap = gap_after(blocks);
        due_.store(gap > 0 ? last_end_ + gap : 0, std::memory_order_relaxed);
        return true;
    }

private:
    // How long a worker stays awake after a job, for a copy that follows a launch at once.
    static constexpr int64_t linger_ns = 50'000;
    // How long before and after the next job is due a worker is awake for it.
    static constexpr int64_t lead_ns = 500'000;

    // A share's next chunk (high half) and its end (low half), in one word so that a chunk is taken atomically. A
    // thread that read a share in an earlier launch cannot take from it by mistake: its compare-exchange fails unless
    // the word is what it read, and then the chunk is one of this launch's. What a chunk needs (the body, the sizes)
    // is read only after it is taken.
    struct alignas(64) Share  // one cache line each, so that taking from one does not disturb another
    {
        std::atomic<uint64_t> state{0};
    };

    // Takes the next chunk of share p, if it has one left.
    bool take(std::size_t p, uint64_t &chunk)
    {
        std::atomic<uint64_t> &state = shares_[p].state;
        uint64_t s = state.load(std::memory_order_acquire);
        for (;;)
        {
            const uint64_t next = s >> 32;
            const uint64_t end = s & 0xffffffffu;
            if (next >= end)
                return false;
            if (state.compare_exchange_weak(s, s + (uint64_t(1) << 32), std::memory_order_acq_rel,
                                            std::memory_order_acquire))
            {
                chunk = next;
                return true;
            }
        }
    }

    // Runs chunks until none is left: thread p's own share first, then the others' in turn.
    void work(std::size_t p)
    {
        const std::size_t n = shares_.size();
        // The caller has woken one worker; the first worker to find work wakes the others that sleep.
        bool woke = p == 0;
        for (std::size_t k = 0; k < n; ++k)
        {
            uint64_t c = 0;
            while (take((p + k) % n, c))
            {
                if (!woke)
                {
                    if (!woken_.exchange(true, std::memory_order_relaxed))
                        futex_wake(wake_, INT_MAX);
                    woke = true;
                }
                // Once the last chunk is done, the caller may start the next job: nothing of this one is read after
                // the count below.
                const unsigned chunks = chunks_;
                body_(launch_, c * chunk_, std::min(blocks_, (c + 1) * chunk_));
                if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks)
                    done_.notify_one();
            }
        }
    }

    // Waits until the wake word moves on from seen.
    void wait_for_job(unsigned seen)
    {
        const auto waiting = [&] { return wake_.load(std::memory_order_acquire) == seen; };
        const int64_t linger_end = now_ns() + linger_ns;
        while (waiting() && now_ns() < linger_end)
            for (int i = 0; i < 64; ++i)
                pause();
        const int64_t due = due_.load(std::memory_order_relaxed);
        if (due > 0 && waiting())
        {
            const int64_t sleep = due - lead_ns - now_ns();
            if (sleep > 0)
            {
                const timespec t{time_t(sleep / 1'000'000'000), long(sleep % 1'000'000'000)};
                futex_wait(wake_, seen, &t);
            }
            while (waiting() && now_ns() < due + lead_ns)
                std::this_thread::yield();
        }
        while (waiting())
            futex_wait(wake_, seen, nullptr);
    }

    void serve(std::size_t p)
    {
        unsigned seen = 0;
        for (;;)
        {
            wait_for_job(seen);
            seen = wake_.load(std::memory_order_acquire);
            if (stop_.load(std::memory_order_relaxed))
                return;
            work(p);
        }
    }

    // The gap that followed the last job of each size: a launch is followed at once by its copy, and the copy by the
    // next frame's launch. The caller's alone.
    void remember_gap(uint64_t size, int64_t ns)
    {
        for (Gap &g : gaps_)
            if (g.size == size || g.size == 0)
            {
                g = Gap{size, ns};
                return;
            }
        gaps_[0] = Gap{size, ns};
    }

    int64_t gap_after(uint64_t size) const
    {
        for (const Gap &g : gaps_)
            if (g.size == size)
                return g.ns;
        return 0;
    }

    struct Gap
    {
        uint64_t size = 0;
        int64_t ns = 0;
    };

    std::vector<Share> shares_;
    std::vector<std::thread> threads_;
    std::atomic<unsigned> wake_{0};
    std::atomic<unsigned> done_{0};
    std::atomic<bool> woken_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> due_{0};  // when the next job is expected, on the steady clock; 0: not known
    BlockRange body_ = nullptr;
    const void *launch_ = nullptr;
    uint64_t blocks_ = 0;
    uint64_t chunk_ = 1;
    unsigned chunks_ = 0;
    int64_t last_end_ = 0;
    uint64_t last_size_ = 0;
    Gap gaps_[4];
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
    const Timed timed(stats().launch_ns);
    cudaError_t err = cudaSuccess;
    if (f == nullptr || f->cpu == nullptr)
        err = cudaErrorInvalidDeviceFunction;
    else
        err = check_configuration(grid, block, shared);
    if (err == cudaSuccess && inject_fault(Faultable::launch))
        err = cudaErrorLaunchFailure;

    // The argument values are formatted only for a trace, not on every launch.
    const std::string values = f && f->cpu && args && tracing() ? f->cpu->describe_args(args) : "?";
    trace("%s kernel=%s grid=%ux%ux%u block=%ux%ux%u shared=%zu stream=%p args=%p values=%s -> %d", entry,
          f ? f->device_name.c_str() : "?", grid.x, grid.y, grid.z, block.x, block.y, block.z, shared,
          static_cast<void *>(stream), static_cast<void *>(args), values.c_str(), int(err));
    if (err != cudaSuccess)
        return record(err);

    // The work is done before the launch returns; a later cudaDeviceSynchronize has nothing left to wait for.
    f->cpu->run(grid, block, args);
    ++stats().launches;
    return cudaSuccess;
}

}  // namespace

unsigned thread_count()
{
    static const unsigned cores = usable_cores();
    return cores;
}

void run_blocks(uint64_t blocks, BlockRange body, const void *launch)
{
    // Started on the first launch rather than at start-up, and joined at exit.
    const unsigned cores = thread_count();
    if (blocks < 2 || cores < 2)
    {
        body(launch, 0, blocks);
        return;
    }
    static Workers workers(cores - 1);
    if (!workers.run(blocks, body, launch))
        body(launch, 0, blocks);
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
    const Timed timed(stats().synchronize_ns);
    cudaError_t err = inject_fault(Faultable::synchronize) ? cudaErrorLaunchFailure : cudaSuccess;
    trace("cudaDeviceSynchronize -> %d", int(err));
    return record(err);
}
