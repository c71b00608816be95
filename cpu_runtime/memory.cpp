// Device memory: tracked host buffers, and copies checked against them as a device would.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "internal.h"

namespace cpu_runtime
{
namespace
{

// Like a real device, this one has a fixed amount of memory: a request beyond it fails at once instead of asking
// the host for it.
const size_t device_memory = size_t(4) << 30;

struct Buffers
{
    std::mutex lock;
    std::map<uintptr_t, size_t> live;  // base address -> size
};

Buffers &buffers()
{
    static Buffers *b = new Buffers;
    return *b;
}

// Whether [p, p + bytes) lies inside one device buffer.
bool inside_one_buffer(Buffers &b, const void *p, size_t bytes)
{
    const auto addr = reinterpret_cast<uintptr_t>(p);
    auto it = b.live.upper_bound(addr);
    if (it == b.live.begin())
        return false;
    --it;
    const uintptr_t offset = addr - it->first;
    return offset < it->second && bytes <= it->second - offset;
}

// Whether [p, p + bytes) touches any device buffer.
bool touches_a_buffer(Buffers &b, const void *p, size_t bytes)
{
    const auto addr = reinterpret_cast<uintptr_t>(p);
    auto it = b.live.upper_bound(addr);
    if (it != b.live.begin() && addr - std::prev(it)->first < std::prev(it)->second)
        return true;
    return it != b.live.end() && it->first - addr < bytes;
}

struct Copy
{
    unsigned char *dst;
    const unsigned char *src;
    size_t bytes;
};

// A large copy is cut into pieces of this many bytes, whole cache lines, that the block pool shares out.
const size_t copy_piece = size_t(16) << 10;

// Copies pieces [first, last).
void copy_pieces(const void *job, uint64_t first, uint64_t last)
{
    const Copy &c = *static_cast<const Copy *>(job);
    const size_t begin = std::min(c.bytes, size_t(first) * copy_piece);
    const size_t end = std::min(c.bytes, size_t(last) * copy_piece);
    std::memcpy(c.dst + begin, c.src + begin, end - begin);
}

// A large copy runs on the block pool, shared out like a launch's blocks: one core alone moves a frame's image at
// well under the machine's memory bandwidth.
void copy(void *dst, const void *src, size_t bytes)
{
    const auto d = static_cast<unsigned char *>(dst);
    const auto s = static_cast<const unsigned char *>(src);
    const bool overlap = d < s + bytes && s < d + bytes;
    if (overlap || bytes < (size_t(256) << 10))
    {
        std::memmove(dst, src, bytes);
        return;
    }
    const Copy c{d, s, bytes};
    run_blocks((bytes + copy_piece - 1) / copy_piece, &copy_pieces, &c);
}

}  // namespace
}  // namespace cpu_runtime

using namespace cpu_runtime;

cudaError_t cudaMalloc(void **devPtr, size_t size)
{
    if (devPtr == nullptr)
    {
        trace("cudaMalloc bytes=%zu -> %d", size, int(cudaErrorInvalidValue));
        return keep_last_error(cudaErrorInvalidValue);
    }
    void *p = nullptr;
    cudaError_t err = cudaSuccess;
    {
        // The limit is checked and the memory taken under one lock, so that two threads cannot both take the last of
        // it.
        Buffers &b = buffers();
        std::lock_guard<std::mutex> hold(b.lock);
        Stats &s = stats();
        const uint64_t held = s.device_bytes_held.load(std::memory_order_relaxed);
        if (inject_fault(Faultable::malloc) || size > device_memory - std::min<uint64_t>(device_memory, held))
            err = cudaErrorMemoryAllocation;
        // Device allocations are aligned to at least 256 bytes; nothing is added to the size, so that a sanitizer
        // sees an access one byte past the end.
        else if (size > 0 && posix_memalign(&p, 256, size) != 0)
        {
            p = nullptr;
            err = cudaErrorMemoryAllocation;
        }
        if (p != nullptr)
        {
            b.live.emplace(reinterpret_cast<uintptr_t>(p), size);
            add(s.device_allocations, 1);
            s.device_bytes_held.store(held + size, std::memory_order_relaxed);
            s.device_bytes_peak.store(
                std::max<uint64_t>(s.device_bytes_peak.load(std::memory_order_relaxed), held + size),
                std::memory_order_relaxed);
        }
    }
    trace("cudaMalloc bytes=%zu ptr=%p -> %d", size, p, int(err));
    if (err == cudaSuccess)
        *devPtr = p;
    return keep_last_error(err);
}

cudaError_t cudaFree(void *devPtr)
{
    cudaError_t err = cudaSuccess;
    if (devPtr != nullptr)
    {
        Buffers &b = buffers();
        std::lock_guard<std::mutex> hold(b.lock);
        auto it = b.live.find(reinterpret_cast<uintptr_t>(devPtr));
        if (it == b.live.end())
            err = cudaErrorInvalidValue;
        else
        {
            stats().device_bytes_held.fetch_sub(it->second, std::memory_order_relaxed);
            b.live.erase(it);
            std::free(devPtr);
        }
    }
    trace("cudaFree ptr=%p -> %d", devPtr, int(err));
    return keep_last_error(err);
}

// What a device reports of its memory: the fixed size, less what the program holds.
cudaError_t cudaMemGetInfo(size_t *free, size_t *total)
{
    if (free == nullptr || total == nullptr)
    {
        trace("cudaMemGetInfo -> %d", int(cudaErrorInvalidValue));
        return keep_last_error(cudaErrorInvalidValue);
    }
    {
        Buffers &b = buffers();
        std::lock_guard<std::mutex> hold(b.lock);
        *total = device_memory;
        *free = device_memory - size_t(stats().device_bytes_held.load(std::memory_order_relaxed));
    }
    trace("cudaMemGetInfo free=%zu total=%zu -> 0", *free, *total);
    return cudaSuccess;
}

cudaError_t cudaMemcpy(void *dst, const void *src, size_t count, enum cudaMemcpyKind kind)
{
    const Timed timed(stats().memcpy_ns);
    Buffers &b = buffers();
    cudaError_t err = cudaSuccess;
    const cudaMemcpyKind asked = kind;  // traced as the caller passed it, not as resolved below
    {
        std::lock_guard<std::mutex> hold(b.lock);
        const bool dst_device = inside_one_buffer(b, dst, count);
        const bool src_device = inside_one_buffer(b, src, count);
        const bool dst_host = !touches_a_buffer(b, dst, count);
        const bool src_host = !touches_a_buffer(b, src, count);
        if (kind == cudaMemcpyDefault)
            kind = dst_device ? (src_device ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice)
                              : (src_device ? cudaMemcpyDeviceToHost : cudaMemcpyHostToHost);
        switch (kind)
        {
        case cudaMemcpyHostToHost:
            err = dst_host && src_host ? cudaSuccess : cudaErrorInvalidValue;
            break;
        case cudaMemcpyHostToDevice:
            err = dst_device && src_host ? cudaSuccess : cudaErrorInvalidValue;
            break;
        case cudaMemcpyDeviceToHost:
            err = dst_host && src_device ? cudaSuccess : cudaErrorInvalidValue;
            break;
        case cudaMemcpyDeviceToDevice:
            err = dst_device && src_device ? cudaSuccess : cudaErrorInvalidValue;
            break;
        default:
            err = cudaErrorInvalidMemcpyDirection;
            break;
        }
    }
    if (count > 0 && (dst == nullptr || src == nullptr) && err == cudaSuccess)
        err = cudaErrorInvalidValue;
    if (err == cudaSuccess && inject_fault(Faultable::memcpy))
        err = cudaErrorIllegalAddress;
    trace("cudaMemcpy dst=%p src=%p bytes=%zu kind=%d -> %d", dst, src, count, int(asked), int(err));
    if (err == cudaSuccess && count > 0)
        copy(dst, src, count);
    return keep_last_error(err);
}
