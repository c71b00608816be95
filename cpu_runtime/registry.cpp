// Registration of device code, as the toolkit's generated start-up and exit code drive it.
#include <mutex>
#include <vector>

#include "internal.h"

// The registration entry points are declared only in the toolkit's nvcc-internal headers; these are their
// signatures from there.
extern "C" {
void **__cudaRegisterFatBinary(void *fatCubin);
void __cudaRegisterFatBinaryEnd(void **fatCubinHandle);
void __cudaUnregisterFatBinary(void **fatCubinHandle);
char __cudaInitModule(void **fatCubinHandle);
void __cudaRegisterFunction(void **fatCubinHandle, const char *hostFun, char *deviceFun, const char *deviceName,
                            int thread_limit, uint3 *tid, uint3 *bid, dim3 *bDim, dim3 *gDim, int *wSize);
}

namespace cpu_runtime
{
namespace
{

struct Module
{
    void *fat_binary;
    std::vector<RegisteredKernel> kernels;
};

struct Registry
{
    std::mutex lock;
    std::vector<Module *> modules;
};

// Registration runs in static constructors, before any other global of the stand-in is built, and unregistration
// at exit, after some are gone: the registry is made on first use and never destroyed.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

}  // namespace

const CpuKernel *find_cpu_kernel(const void *host_stub)
{
    for (std::size_t i = 0; i < program_kernels.count; ++i)
        if (program_kernels.kernels[i].host_stub() == host_stub)
            return &program_kernels.kernels[i];
    return nullptr;
}

const RegisteredKernel *find_registered_kernel(const void *host_fun)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const Module *m : r.modules)
        for (const RegisteredKernel &f : m->kernels)
            if (f.host_fun == host_fun)
                return &f;
    return nullptr;
}

}  // namespace cpu_runtime

using namespace cpu_runtime;

void **__cudaRegisterFatBinary(void *fatCubin)
{
    Registry &r = registry();
    auto *m = new Module{fatCubin, {}};
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.modules.push_back(m);
    }
    trace("__cudaRegisterFatBinary fatbin=%p -> handle=%p", fatCubin, static_cast<void *>(m));
    // The handle is opaque to the generated code; it hands it back with every later call.
    return reinterpret_cast<void **>(m);
}

void __cudaRegisterFatBinaryEnd(void **fatCubinHandle)
{
    trace("__cudaRegisterFatBinaryEnd handle=%p", static_cast<void *>(fatCubinHandle));
}

char __cudaInitModule(void **fatCubinHandle)
{
    trace("__cudaInitModule handle=%p", static_cast<void *>(fatCubinHandle));
    return 1;
}

void __cudaRegisterFunction(void **fatCubinHandle, const char *hostFun, char * /*deviceFun*/, const char *deviceName,
                            int /*thread_limit*/, uint3 * /*tid*/, uint3 * /*bid*/, dim3 * /*bDim*/, dim3 * /*gDim*/,
                            int * /*wSize*/)
{
    auto *m = reinterpret_cast<Module *>(fatCubinHandle);
    const CpuKernel *cpu = find_cpu_kernel(hostFun);
    {
        std::lock_guard<std::mutex> hold(registry().lock);
        m->kernels.push_back(RegisteredKernel{hostFun, deviceName, cpu});
    }
    trace("__cudaRegisterFunction handle=%p host=%p device=%s cpu=%s", static_cast<void *>(fatCubinHandle),
          static_cast<const void *>(hostFun), deviceName, cpu ? "yes" : "no");
}

void __cudaUnregisterFatBinary(void **fatCubinHandle)
{
    Registry &r = registry();
    auto *m = reinterpret_cast<Module *>(fatCubinHandle);
    {
        std::lock_guard<std::mutex> hold(r.lock);
        for (auto it = r.modules.begin(); it != r.modules.end(); ++it)
            if (*it == m)
            {
                r.modules.erase(it);
                break;
            }
    }
    trace("__cudaUnregisterFatBinary handle=%p", static_cast<void *>(fatCubinHandle));
    delete m;
}
