// The calls the program makes of the CUDA runtime, frame after frame, as the stand-in traces them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/program_lib.h"

#include "expected/program.h"
#include "support/case_table.h"
#include "support/scratch.h"

namespace
{

using namespace harness;
using namespace program_test;

// --- the launch contract ------------------------------------------------------------------------------------------

// One call the program is to make, as the stand-in traces it. Only the fields named are compared; a value "$name"
// takes the field's value the first time and must equal it every time after.
struct Expected
{
    std::string call;
    std::map<std::string, std::string> fields;
    std::string result;
};

using Bindings = std::map<std::string, std::string>;

// Why the traced call is not the one expected; empty when it is.
std::string mismatch(const TraceCall &got, const Expected &want, Bindings &bound)
{
    if (!got.parsed)
        return "not a trace line";
    if (got.call != want.call)
        return "expected " + want.call;
    for (const auto &[name, value] : want.fields)
    {
        const auto field = got.fields.find(name);
        if (field == got.fields.end())
            return "no " + name + "=";
        std::string expected = value;
        if (value[0] == '$')
            expected = bound.emplace(value, field->second).first->second;
        if (field->second != expected)
        {
            std::string why = name;
            why += "=" + field->second;
            why += ", expected " + expected;
            if (value[0] == '$')
                why += " (" + value + ")";
            return why;
        }
    }
    if (got.result != want.result)
        return "result " + got.result + ", expected " + want.result;
    return "";
}

// An extent as the trace writes it: "20x20x1".
std::string extent(const expected::Extent &e)
{
    return std::to_string(e.x) + "x" + std::to_string(e.y) + "x" + std::to_string(e.z);
}

// A call of the code nvcc generated rather than of the program: the runtime's private entry points are named
// __cuda..., its API cuda... . Before main they are the modules' registration, whatever calls it is made of.
bool is_registration(const TraceCall &c)
{
    return c.call.rfind("__cuda", 0) == 0;
}

// The generated registration before main, which must have found the CPU version of every kernel of the list, and
// ended each module it began (the stand-in writes each call it answers): the modules it registered (handle -> 1),
// and where the program's own calls begin.
size_t expect_registration(const std::vector<TraceCall> &calls, std::map<std::string, int> &fat_binaries)
{
    size_t i = 0;
    std::map<std::string, bool> registered;
    std::map<std::string, bool> ended;
    for (const char *symbol : expected::kernel_symbols)
        registered[symbol] = false;
    for (; i < calls.size() && is_registration(calls[i]); ++i)
    {
        const TraceCall &c = calls[i];
        if (c.call == "__cudaRegisterFatBinary" && c.result.rfind("handle=", 0) == 0)
            fat_binaries[c.result.substr(7)] = 1;
        if (c.call == "__cudaRegisterFatBinaryEnd" && c.fields.count("handle"))
            ended[c.fields.at("handle")] = true;
        if (c.call == "__cudaRegisterFunction" && c.fields.count("device") && registered.count(c.fields.at("device")))
            registered[c.fields.at("device")] = c.fields.count("cpu") && c.fields.at("cpu") == "yes";
    }
    EXPECT_FALSE(fat_binaries.empty()) << "no device code was registered before main";
    for (const auto &[handle, _] : fat_binaries)
        EXPECT_TRUE(ended[handle]) << "module " << handle << " registered, and no __cudaRegisterFatBinaryEnd of it";
    for (const auto &[symbol, with_cpu_version] : registered)
        EXPECT_TRUE(with_cpu_version) << symbol << " was not registered with its CPU version";
    return i;
}

// The program's own calls from calls[i] on: start-up once, then whole frames, up to the unregistration. Counts the
// frames and moves i past them.
void expect_start_up_then_frames(const std::vector<TraceCall> &calls, size_t &i, size_t &frames, Bindings &bound)
{
    const std::string image_bytes = std::to_string(expected::image_bytes);
    const std::vector<Expected> start_up = {
        {"cudaGetDevice", {}, "0"},
        {"cudaMalloc", {{"bytes", image_bytes}, {"ptr", "$buffer"}}, "0"},
    };
    // The launch stub of the toolkit the program was built with calls one entry point or the other. Each kernel of
    // the list has its launch here.
    const std::vector<Expected> frame = {
        {LAUNCH_ENTRY,
         {{"kernel", expected::test_image_symbol},
          {"grid", extent(expected::grid)},
          {"block", extent(expected::block)},
          {"shared", "0"},
          {"stream", "(nil)"},
          {"values", "$buffer"}},
         "0"},
        {"cudaGetLastError", {}, "0"},
        {"cudaDeviceSynchronize", {}, "0"},
        {"cudaMemcpy", {{"dst", "$staging"}, {"src", "$buffer"}, {"bytes", image_bytes}, {"kind", "2"}}, "0"},
    };
    const auto launches =
        std::count_if(frame.begin(), frame.end(), [](const Expected &e) { return e.call == LAUNCH_ENTRY; });
    ASSERT_EQ(static_cast<unsigned>(launches), expected::launches_per_frame)
        << "the frame this test expects has " << launches << " launches, not " << expected::launches_per_frame
        << expected::launches_per_frame_reason;
    for (const Expected &e : start_up)
    {
        ASSERT_LT(i, calls.size()) << "the trace ends in the start-up";
        const std::string why = mismatch(calls[i], e, bound);
        ASSERT_EQ(why, "") << "call " << i << ": " << calls[i].line;
        ++i;
    }
    while (i < calls.size() && calls[i].call != "__cudaUnregisterFatBinary")
    {
        for (const Expected &e : frame)
        {
            ASSERT_LT(i, calls.size()) << "the trace ends in frame " << frames;
            const std::string why = mismatch(calls[i], e, bound);
            ASSERT_EQ(why, "") << "frame " << frames << ", call " << i << ": " << calls[i].line;
            ++i;
        }
        ++frames;
    }
}

// The generated unregistration at exit from calls[i] on, of every module registered, and nothing after it.
void expect_unregistration(const std::vector<TraceCall> &calls, size_t i, std::map<std::string, int> &fat_binaries)
{
    for (; i < calls.size(); ++i)
    {
        ASSERT_EQ(calls[i].call, "__cudaUnregisterFatBinary") << "call " << i << ": " << calls[i].line;
        const auto handle = fat_binaries.find(calls[i].fields.count("handle") ? calls[i].fields.at("handle") : "");
        ASSERT_NE(handle, fat_binaries.end()) << "unregisters what was not registered: " << calls[i].line;
        EXPECT_EQ(handle->second, 1) << "unregistered twice: " << calls[i].line;
        handle->second = 0;
    }
    for (const auto &[handle, registered] : fat_binaries)
        EXPECT_EQ(registered, 0) << "module " << handle << " was never unregistered";
}

TEST(Program, FollowsTheLaunchContractFrameAfterFrame)
{
    XDisplay x;
    ASSERT_NE(x.d, nullptr) << "cannot open DISPLAY";
    const std::string trace = scratch_path("trace");
    const size_t enough = size_t(20) * expected::launches_per_frame;  // twenty frames
    ASSERT_EQ(run_until(x.d, {"CPU_RUNTIME_TRACE=" + trace}, [&](Window) { return launches_in(trace) >= enough; }), "");

    const std::vector<TraceCall> calls = read_trace(trace);
    std::map<std::string, int> fat_binaries;
    size_t i = expect_registration(calls, fat_binaries);
    size_t frames = 0;
    Bindings bound;
    ASSERT_NO_FATAL_FAILURE(expect_start_up_then_frames(calls, i, frames, bound));
    EXPECT_GE(frames, 20u);
    EXPECT_NE(bound["$staging"], bound["$buffer"]) << "the image was copied onto the device buffer";
    EXPECT_EQ(frames_presented(), static_cast<long long>(frames));
    expect_every_frame_seen_right(10);
    expect_unregistration(calls, i, fat_binaries);
}

}  // namespace
