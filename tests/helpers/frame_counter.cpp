// Preloaded (LD_PRELOAD) into a program under test: counts the frames it presents, the calls of raylib's EndDrawing
// that returned, and checks what the first frames and a sample of later ones show at the moment they are presented:
// each is read back from the GL's back buffer just before raylib swaps it in, so no frame can slip by between two
// screenshots. It also notes the calls that set up raylib's window and its pace, so that a test can see what was and
// was not set (a target frame rate, a configuration flag, an exit key). At exit it writes to the file FRAME_COUNTER
// names:
//   <frames presented>
//   checked <frames read back> wrong <frames not as they must be>[ first: frame <n>: <what was wrong>]
//   raylib:[ <call>(<arguments>);]...
// A frame as it must be is expected/frame_verdict.h's. With FRAME_COUNTER_NO_TEXTURE set, it makes the program's
// texture fail to load, as a GL that refuses one does.
#include <dlfcn.h>
#include <raylib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "expected/frame_verdict.h"

namespace
{

unsigned long long frames = 0;
unsigned long long checked = 0;
unsigned long long wrong = 0;
std::string first_wrong;
std::string settings;  // the set-up calls, in the order made

// The first frames, and one in a hundred after them.
bool to_check(unsigned long long frame)
{
    return frame <= 10 || frame % 100 == 0;
}

// The GL's and raylib's own entry points, looked up in the program; null where it has none.
template <typename Function>
Function look_up(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

// GL constants, to do without GL headers.
const unsigned gl_viewport = 0x0BA2;
const unsigned gl_rgba = 0x1908;
const unsigned gl_unsigned_byte = 0x1401;

// What is wrong with the frame about to be presented; empty when nothing is.
std::string judge_back_buffer()
{
    using GetIntegerv = void (*)(unsigned, int *);
    using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void *);
    using Flush = void (*)();
    static const auto get_integerv = look_up<GetIntegerv>("glGetIntegerv");
    static const auto read_pixels = look_up<ReadPixels>("glReadPixels");
    // raylib draws in batches and sends the last one to the GL at the start of EndDrawing; sent here first, the
    // frame is complete in the back buffer.
    static const auto flush = look_up<Flush>("rlDrawRenderBatchActive");
    if (get_integerv == nullptr || read_pixels == nullptr || flush == nullptr)
        return "the program has no glReadPixels or rlDrawRenderBatchActive to read the frame back with";
    flush();
    int viewport[4] = {};
    get_integerv(gl_viewport, viewport);
    const int width = viewport[2];
    const int height = viewport[3];
    if (width <= 0 || height <= 0)
        return "no viewport";
    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    read_pixels(0, 0, width, height, gl_rgba, gl_unsigned_byte, pixels.data());

    // The GL's rows count from the bottom.
    const harness::Verdict v = harness::judge_frame(
        width, height, [&](int x, int y) { return &pixels[(size_t(height - 1 - y) * width + x) * 4]; });
    return harness::what_is_wrong(v, width, height);
}

__attribute__((destructor)) void write_count()
{
    const char *path = std::getenv("FRAME_COUNTER");
    if (path == nullptr || *path == '\0')
        return;
    if (FILE *f = std::fopen(path, "w"))
    {
        std::fprintf(f, "%llu\nchecked %llu wrong %llu%s%s\nraylib:%s\n", frames, checked, wrong,
                     wrong ? " first: " : "", first_wrong.c_str(), settings.c_str());
        std::fclose(f);
    }
}

// The next definition of the function of that name, after this library: raylib's own.
template <typename Function>
Function next(const char *name)
{
    const auto f = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (f == nullptr)
    {
        std::fprintf(stderr, "frame counter: no %s after this library: %s\n", name, dlerror());
        std::abort();
    }
    return f;
}

// raylib calls some of these itself (InitWindow applies the configuration flags through SetWindowState): only the
// program's own calls are noted, those made while no other noted call is running.
int depth = 0;

struct Noted
{
    explicit Noted(const std::string &call)
    {
        if (depth++ == 0)
            settings += " " + call + ";";
    }
    Noted(const Noted &) = delete;
    Noted &operator=(const Noted &) = delete;
    ~Noted() { --depth; }
};

// A setting of one number, noted and handed on to raylib's own function of that name, looked up at each call: a
// program makes each of them once, if at all.
template <typename T>
void pass_on(const char *name, T value)
{
    const Noted noted(std::string(name) + "(" + std::to_string(value) + ")");
    next<void (*)(T)>(name)(value);
}

}  // namespace

extern "C" void SetTraceLogLevel(int level)
{
    pass_on("SetTraceLogLevel", level);
}

extern "C" void SetConfigFlags(unsigned flags)
{
    pass_on("SetConfigFlags", flags);
}

extern "C" void InitWindow(int width, int height, const char *title)
{
    static const auto real = next<void (*)(int, int, const char *)>("InitWindow");
    const Noted noted("InitWindow(" + std::to_string(width) + ", " + std::to_string(height) + ", " +
                      (title ? title : "(null)") + ")");
    real(width, height, title);
}

extern "C" void SetWindowState(unsigned flags)
{
    pass_on("SetWindowState", flags);
}

extern "C" void SetTargetFPS(int fps)
{
    pass_on("SetTargetFPS", fps);
}

extern "C" void SetExitKey(int key)
{
    pass_on("SetExitKey", key);
}

// raylib's texture, made and unloaded again where FRAME_COUNTER_NO_TEXTURE asks for a failure: what is handed back is
// then what LoadTextureFromImage gives where the GL refuses the texture, one of id 0. Only the program's own call
// fails: raylib makes its default font's texture inside InitWindow, and reads on as if it had one.
extern "C" Texture2D LoadTextureFromImage(Image image)
{
    static const auto real = next<Texture2D (*)(Image)>("LoadTextureFromImage");
    Texture2D texture = real(image);
    if (depth == 0 && std::getenv("FRAME_COUNTER_NO_TEXTURE") != nullptr)
    {
        next<void (*)(Texture2D)>("UnloadTexture")(texture);
        texture = Texture2D{};
    }
    return texture;
}

extern "C" void EndDrawing()
{
    static const auto real = next<void (*)()>("EndDrawing");
    const unsigned long long frame = frames + 1;
    if (to_check(frame))
    {
        const std::string why = judge_back_buffer();
        ++checked;
        if (!why.empty() && wrong++ == 0)
            first_wrong = "frame " + std::to_string(frame) + ": " + why;
    }
    real();
    ++frames;
}
