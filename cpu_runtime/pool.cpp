// The block pool: the threads that run a launch's blocks (and a large copy's pieces), one for each core the process
// may use, the caller included.
//
// A job is cut into chunks, and every thread takes chunks from one counter until none is left, so a worker that
// wakes late costs the job nothing: the others have run what it did not take. Between jobs the workers sleep on one
// word, the job number, and the caller waits for the job on one counter, the chunks done.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "internal.h"

namespace cpu_runtime
{
namespace
{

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

class Pool
{
public:
    explicit Pool(unsigned workers)
    {
        for (unsigned i = 0; i < workers; ++i)
        {
            threads_.emplace_back([this] { serve(); });
            // Named, so that a profiler or a test tells them from the program's other threads.
            pthread_setname_np(threads_.back().native_handle(), "cpu-runtime");
        }
    }

    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    ~Pool()
    {
        stop_.store(true, std::memory_order_relaxed);
        job_number_.fetch_add(1, std::memory_order_release);  // publishes stop_
        job_number_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    void run(uint64_t blocks, BlockRange body, const void *arg)
    {
        // One job at a time: host threads that launch together take turns, as launches on one stream do.
        const std::lock_guard<std::mutex> hold(lock_);
        // At most chunks_per_thread chunks a thread, which the counter's low half holds for any pool.
        const uint64_t threads = threads_.size() + 1;
        const uint64_t chunk =
            std::max<uint64_t>(1, (blocks + threads * chunks_per_thread - 1) / (threads * chunks_per_thread));
        const uint64_t chunks = (blocks + chunk - 1) / chunk;

        // No thread reads the job now: every chunk of the last one is done, and a chunk is taken before its job is
        // read.
        job_ = Job{body, arg, blocks, chunk, chunks};
        done_.store(0, std::memory_order_relaxed);            // published with next_ below
        next_.store(chunks, std::memory_order_release);       // publishes job_ to whoever takes a chunk
        job_number_.fetch_add(1, std::memory_order_release);  // publishes next_ to the workers it wakes
        job_number_.notify_all();

        work();
        for (unsigned d; (d = done_.load(std::memory_order_acquire)) != chunks;)  // pairs with the chunks' release
            done_.wait(d, std::memory_order_acquire);
    }

private:
    // Chunks a thread's share of a job is cut into: more balance the load when a thread is late, fewer cost less
    // counting.
    static constexpr uint64_t chunks_per_thread = 8;

    struct Job
    {
        BlockRange body = nullptr;
        const void *arg = nullptr;
        uint64_t blocks = 0;
        uint64_t chunk = 1;  // blocks a chunk
        uint64_t chunks = 0;
    };

    // Takes the next chunk of the current job, if one is left. next_ holds the next chunk (high half) and the
    // job's chunk count (low half), so that a worker still holding a word of an earlier job cannot take a chunk by
    // mistake: its compare-exchange fails unless the word is what it read, and then the chunk is the current job's.
    bool take(uint64_t &chunk)
    {
        uint64_t word = next_.load(std::memory_order_acquire);  // pairs with run()'s release
        for (;;)
        {
            if ((word >> 32) >= (word & 0xffffffffu))
                return false;
            // Acquire: the job is read after the take. Nothing is published by it.
            if (next_.compare_exchange_weak(word, word + (uint64_t(1) << 32), std::memory_order_acquire))
            {
                chunk = word >> 32;
                return true;
            }
        }
    }

    void work()
    {
        for (uint64_t c = 0; take(c);)
        {
            const Job job = job_;
            job.body(job.arg, c * job.chunk, std::min(job.blocks, (c + 1) * job.chunk));
            // Release: the chunk's writes reach the caller. Nothing of the job is read after this.
            if (done_.fetch_add(1, std::memory_order_release) + 1 == job.chunks)
                done_.notify_one();
        }
    }

    void serve()
    {
        unsigned seen = 0;
        for (;;)
        {
            job_number_.wait(seen, std::memory_order_acquire);
            seen = job_number_.load(std::memory_order_acquire);  // pairs with run()'s release: next_ is seen
            if (stop_.load(std::memory_order_relaxed))
                return;
            work();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex lock_;
    Job job_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned> job_number_{0};
    std::atomic<uint64_t> next_{0};
    std::atomic<unsigned> done_{0};
};

}  // namespace

void run_blocks(uint64_t blocks, BlockRange body, const void *launch)
{
    static const unsigned threads = usable_cores();
    if (blocks < 2 || threads < 2)
    {
        body(launch, 0, blocks);
        return;
    }
    // Started on the first launch rather than at start-up, and joined at exit.
    static Pool pool(threads - 1);
    pool.run(blocks, body, launch);
}

}  // namespace cpu_runtime
