// Preloaded (LD_PRELOAD) into a program under test: counts the frames it presents, the calls of raylib's EndDrawing
// that returned, and writes the count to the file FRAME_COUNTER names when the process exits.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace
{

unsigned long long frames = 0;

__attribute__((destructor)) void write_count()
{
    const char *path = std::getenv("FRAME_COUNTER");
    if (path == nullptr || *path == '\0')
        return;
    if (FILE *f = std::fopen(path, "w"))
    {
        std::fprintf(f, "%llu\n", frames);
        std::fclose(f);
    }
}

}  // namespace

extern "C" void EndDrawing()
{
    using Function = void (*)();
    static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "EndDrawing"));
    if (real == nullptr)
    {
        std::fprintf(stderr, "frame counter: no EndDrawing after this library: %s\n", dlerror());
        std::abort();
    }
    real();
    ++frames;
}
