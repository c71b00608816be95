// The block pool: the threads that run a launch's blocks (and a large copy's pieces), one for each core the process
// may use, the caller included.
//
// A job is cut into chunks, and each thread has a home of them, the same part of every job, which it runs first: a
// thread that wrote part of an image then finds it in its own cache when the copy reads it back. A thread done with
// its home takes chunks from the back of the others', so a worker that wakes late costs the job nothing. The caller
// wakes one worker; each that comes in time for a chunk of its own home wakes one more, so a short job costs few
// wake-ups and a long one gets every thread. Between jobs the workers sleep on one word, the job number, after a
// short while awake where the next job is likely to come within it; the caller waits for the job on one counter, the
// chunks done.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
    explicit Pool(unsigned workers) : homes_(workers + 1)
    {
        for (unsigned i = 1; i <= workers; ++i)
        {
            threads_.emplace_back([this, i] { serve(i); });
            // Named, so that a profiler or a test tells them from the program's other threads.
            pthread_setname_np(threads_.back().native_handle(), pool_thread_name);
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
        // At most chunks_per_thread chunks a thread, which a home's word holds for any pool.
        const uint64_t threads = homes_.size();
        const uint64_t chunk =
            std::max<uint64_t>(1, (blocks + threads * chunks_per_thread - 1) / (threads * chunks_per_thread));
        const uint64_t chunks = (blocks + chunk - 1) / chunk;

        // No thread reads the job now: every chunk of the last one is done, and a chunk is taken before its job is
        // read.
        job_ = Job{body, arg, blocks, chunk, chunks};
        // The gap that followed the last job, from its end to now, known now: a hint for the workers, who read it as
        // they finish this one.
        const unsigned last = job_number_.load(std::memory_order_relaxed);
        if (last != 0)
        {
            const auto gap = std::chrono::steady_clock::now() - last_end_;
            gap_after_[last % 2].store(std::chrono::nanoseconds(gap).count(), std::memory_order_relaxed);
        }
        done_.store(0, std::memory_order_relaxed);  // published with the homes below
        for (uint64_t t = 0; t < threads; ++t)      // each release publishes job_ to whoever takes from that home
            homes_[t].word.store((chunks * t / threads) << 32 | chunks * (t + 1) / threads, std::memory_order_release);
        job_number_.fetch_add(1, std::memory_order_release);  // publishes the homes to the workers it wakes
        // One worker woken; each that comes in time for a chunk of its own home wakes another (work()), so that a job
        // over before a sleeping thread could help wakes one, not all.
        job_number_.notify_one();

        work(0);
        // The last chunks are another thread's, under way: their time, not a wake-up's, unless that thread was held up.
        for (unsigned d; (d = done_.load(std::memory_order_acquire)) != chunks;)  // pairs with the chunks' release
            wait_awhile(done_, d);
        last_end_ = std::chrono::steady_clock::now();
    }

private:
    // Chunks a thread's share of a job is cut into: more balance the load when a thread is late, fewer cost less
    // counting.
    static constexpr uint64_t chunks_per_thread = 8;
    // How long a worker stays awake after a job, and the caller spins for chunks under way, before they sleep: a
    // frame's copy follows its launch at once, and a sleeping core of a virtual machine takes tens of microseconds to
    // wake.
    static constexpr std::chrono::microseconds awake{20};

    // Returns once word no longer holds old: spinning for the awake while (where spin is set), then asleep.
    static void wait_awhile(const std::atomic<unsigned> &word, unsigned old, bool spin = true)
    {
        const auto since = std::chrono::steady_clock::now();
        while (spin && word.load(std::memory_order_relaxed) == old && std::chrono::steady_clock::now() - since < awake)
        {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        word.wait(old, std::memory_order_acquire);
    }

    struct Job
    {
        BlockRange body = nullptr;
        const void *arg = nullptr;
        uint64_t blocks = 0;
        uint64_t chunk = 1;  // blocks a chunk
        uint64_t chunks = 0;
    };

    // The chunks a thread takes first, [front, back) of the job's: a thread that runs the same blocks every launch
    // finds them in its own cache, as the copy that follows does. Others take from the back once theirs are done.
    // One word, front in the high half and back in the low, so that a take is one compare-exchange, and a thread
    // still holding a word of an earlier job cannot take a chunk by mistake: its compare-exchange fails unless the
    // word is what it read, and then the chunk is the current job's.
    struct alignas(64) Home
    {
        std::atomic<uint64_t> word{0};
    };

    bool take(Home &home, bool own, uint64_t &chunk)
    {
        uint64_t word = home.word.load(std::memory_order_acquire);  // pairs with run()'s release
        for (;;)
        {
            const uint64_t front = word >> 32;
            const uint64_t back = word & 0xffffffffu;
            if (front >= back)
                return false;
            const uint64_t taken = own ? word + (uint64_t(1) << 32) : word - 1;
            // Acquire: the job is read after the take. Nothing is published by it.
            if (home.word.compare_exchange_weak(word, taken, std::memory_order_acquire))
            {
                chunk = own ? front : back - 1;
                return true;
            }
        }
    }

    // Runs chunks of the current job, first from thread self's home, then from the others'.
    void work(unsigned self)
    {
        const size_t threads = homes_.size();
        unsigned ran = 0;
        uint64_t chunks = 0;
        for (size_t k = 0; k < threads; ++k)
        {
            const size_t t = (self + k) % threads;
            for (uint64_t c = 0; take(homes_[t], k == 0, c); ++ran)
            {
                // In time for a chunk of its own: the job is long enough that another sleeping thread may be too.
                if (ran == 0 && k == 0 && self != 0)
                    job_number_.notify_one();
                const Job job = job_;
                chunks = job.chunks;
                job.body(job.arg, c * job.chunk, std::min(job.blocks, (c + 1) * job.chunk));
            }
        }
        // Counted once a thread, not once a chunk: every thread adding to one word after each chunk made the threads
        // take turns at it. Release: the chunks' writes reach the caller. Nothing of the job is read after this.
        if (ran > 0 && done_.fetch_add(ran, std::memory_order_release) + ran == chunks)
            done_.notify_one();
    }

    void serve(unsigned self)
    {
        unsigned seen = 0;
        for (;;)
        {
            // Awake for a while only where the next job is likely to come within it. A frame's jobs come in pairs (its
            // copy right after its launch, the next launch a frame later), so the gap after a job is taken to be the
            // one after the job before last: spinning after a frame's copy would only burn the frame's CPU time. The
            // gap runs from a job's end, not its start, so that launches back to back are seen to be.
            const std::chrono::nanoseconds gap(gap_after_[seen % 2].load(std::memory_order_relaxed));
            wait_awhile(job_number_, seen, gap <= awake);
            seen = job_number_.load(std::memory_order_acquire);  // pairs with run()'s release: the homes are seen
            if (stop_.load(std::memory_order_relaxed))
                return;
            work(self);
        }
    }

    std::vector<Home> homes_;  // one for each thread, the caller's first
    std::vector<std::thread> threads_;
    std::mutex lock_;
    Job job_;
    std::chrono::steady_clock::time_point last_end_{};  // when the last job was done, under lock_
    // The gap in nanoseconds from the end of each of the last two jobs to the next, each at its job number's parity; 0
    // before any.
    std::atomic<std::chrono::nanoseconds::rep> gap_after_[2] = {};
    std::atomic<bool> stop_{false};
    alignas(64) std::atomic<unsigned> job_number_{0};  // a line of its own, which the waiting workers read
    alignas(64) std::atomic<unsigned> done_{0};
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
