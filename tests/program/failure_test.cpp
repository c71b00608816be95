// How the program ends where a runtime call fails, and where the stand-in's own settings are bad.
#include <unistd.h>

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

// --- failures -----------------------------------------------------------------------------------------------------

struct Fault
{
    const char *name;
    std::vector<std::string> env;
    std::vector<std::string> out;        // what it must print, line by line
    unsigned long long frames_launched;  // frames whose kernels all ran before it ended
    long long frames;                    // frames presented before it ended: none after the failed step
};

// The setting that fails the first launch of a frame (counting from 1): the stand-in counts launches, not frames.
std::string launch_fails_in_frame(unsigned frame)
{
    return "CPU_RUNTIME_FAIL=cudaLaunchKernel:" + std::to_string((frame - 1) * expected::launches_per_frame + 1);
}

// The launches of that many frames, and why, for a failure to say.
unsigned long long launches_of(unsigned long long frames)
{
    return frames * expected::launches_per_frame;
}
#define LAUNCHES_OF(frames)                                                                                    \
    launches_of(frames) << " launches expected: " << (frames) << " frames of " << expected::launches_per_frame \
                        << expected::launches_per_frame_reason

PRINTS_BY_NAME(Fault)

using Failure = testing::TestWithParam<Fault>;

TEST_P(Failure, EndsWithItsMessageAndStatusOne)
{
    const Fault &c = GetParam();
    const std::string stats = scratch_path("stats");
    std::vector<std::string> env = c.env;
    env.push_back("CPU_RUNTIME_STATS=" + stats);
    Process r = start_program("pixelwell-cpu", env);
    ASSERT_GT(r.pid, 0);
    ASSERT_EQ(ended_with(r, std::chrono::seconds(10), 1), "");
    EXPECT_EQ(lines_of(r.out()), c.out);
    EXPECT_EQ(r.err(), "");
    EXPECT_EQ(read_stats(stats).launches, launches_of(c.frames_launched)) << LAUNCHES_OF(c.frames_launched);
    EXPECT_EQ(frames_presented(), c.frames);
}

const std::vector<std::string> no_launch = {expected::no_launch_message, "Error: unspecified launch failure"};
// Where no window can be opened, raylib 4.x's InitWindow logs a fatal error and ends the process itself with status
// 1, never returning; later versions log a warning and return, and the program says so itself. Which line the
// programs' raylib gives is one of the project's facts (project.env), chosen by tests/program/CMakeLists.txt.
const std::vector<std::string> no_window = {PROGRAM_NO_WINDOW};
const std::vector<std::string> no_sync = {expected::no_sync_message, "Error: unspecified launch failure"};
const std::vector<std::string> no_copy = {expected::no_copy_message, "Error: an illegal memory access was encountered"};

INSTANTIATE_TEST_SUITE_P(
    Program, Failure,
    testing::Values(Fault{"NoDeviceMemory",
                          {"CPU_RUNTIME_FAIL=cudaMalloc"},
                          {expected::no_memory_message, "Error: out of memory"},
                          0,
                          0},
                    Fault{"LaunchFailsOnTheFirstFrame", {"CPU_RUNTIME_FAIL=cudaLaunchKernel"}, no_launch, 0, 0},
                    Fault{"LaunchFailsOnTheThirdFrame", {launch_fails_in_frame(3)}, no_launch, 2, 2},
                    Fault{"WaitFailsOnTheFirstFrame", {"CPU_RUNTIME_FAIL=cudaDeviceSynchronize"}, no_sync, 1, 0},
                    Fault{"WaitFailsOnTheThirdFrame", {"CPU_RUNTIME_FAIL=cudaDeviceSynchronize:3"}, no_sync, 3, 2},
                    Fault{"CopyFailsOnTheFirstFrame", {"CPU_RUNTIME_FAIL=cudaMemcpy"}, no_copy, 1, 0},
                    Fault{"CopyFailsOnTheThirdFrame", {"CPU_RUNTIME_FAIL=cudaMemcpy:3"}, no_copy, 3, 2},
                    Fault{"NoTexture", {"FRAME_COUNTER_NO_TEXTURE=1"}, {expected::no_texture_message}, 0, 0},
                    Fault{"NoDisplay", {"DISPLAY"}, no_window, 0, 0},
                    Fault{"DisplayThatIsNotThere", {"DISPLAY=:65000"}, no_window, 0, 0}),
    case_name<Fault>);

TEST(Program, FailureLateInALongRunComesAfterCorrectFrames)
{
    XDisplay x;
    ASSERT_NE(x.d, nullptr) << "cannot open DISPLAY";
    const unsigned long long frames = 2000;
    const std::string stats = scratch_path("stats");
    Shown started =
        start_window(x.d, {"CPU_RUNTIME_FAIL=cudaMemcpy:" + std::to_string(frames), "CPU_RUNTIME_STATS=" + stats});
    Process &r = started.process;
    const Window w = started.window;
    ASSERT_NE(w, 0u) << started.why;

    // Screenshots until the program ends: once the first frame is up, every one must show it right.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });  // the window goes away under us
    size_t correct = 0;
    bool shown = false;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!has_ended(r) && Clock::now() < deadline)
    {
        const Screenshot s = grab(x.d, w);
        if (s.width == 0)
            break;
        EXPECT_EQ(judge(s).raylib_blue, 0u);
        shown = shown || frame_is_blue(s);
        if (shown && !has_ended(r))
        {
            EXPECT_TRUE(frame_is_blue(s)) << "screenshot " << correct;
            ++correct;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(ended_with(r, std::chrono::seconds(10), 1), "");
    EXPECT_EQ(lines_of(r.out()), no_copy);
    EXPECT_EQ(read_stats(stats).launches, launches_of(frames)) << LAUNCHES_OF(frames);
    // The host buffer still holds the last good frame after the failed copy, so no screenshot could tell a frame drawn
    // from it; the count can: one frame for each copy that worked, none for the one that failed.
    EXPECT_EQ(frames_presented(), static_cast<long long>(frames) - 1);
    // The first ten and one in a hundred of the 1,999 frames presented.
    expect_every_frame_seen_right(10 + 19);
    EXPECT_GE(correct, 2u) << "too few screenshots before the failure to judge";
}

// --- the stand-in's own settings ----------------------------------------------------------------------------------

// The other side of the settings refused below: /dev/null for either report, and the largest count there is, are
// taken, and the run goes on to the program's own end (here its no-device path, status 1).
TEST(GoodSetting, IsTakenAndTheProgramRunsToItsOwnEnd)
{
    const std::vector<std::vector<std::string>> rows = {
        {"CPU_RUNTIME_STATS=/dev/null"},
        {"CPU_RUNTIME_TRACE=/dev/null"},
        {"CPU_RUNTIME_STATS=/dev/null", "CPU_RUNTIME_TRACE=/dev/null"},
        {"CPU_RUNTIME_FAIL=cudaMalloc:18446744073709551615"},
        // Two files, one's name the start of the other's.
        {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_STATS=%scratch%/trace.stats"},
        // Two files of one name in two folders, neither there yet.
        {"CPU_RUNTIME_TRACE=%scratch%/report", "CPU_RUNTIME_STATS=%scratch%/other/report"},
    };
    std::filesystem::create_directories(scratch::folder() + "/other");
    for (std::vector<std::string> env : rows)
    {
        for (std::string &e : env)
            if (const size_t at = e.find("%scratch%"); at != std::string::npos)
                e.replace(at, 9, scratch::folder());
        const std::string shown = testing::PrintToString(env);
        env.emplace_back("CPU_RUNTIME_NO_DEVICE=1");
        Process r = start_program("pixelwell-cpu", env);
        ASSERT_GT(r.pid, 0);
        EXPECT_EQ(ended_with(r, std::chrono::seconds(10), 1), "") << shown;
        EXPECT_EQ(r.err(), "") << shown;
        const std::vector<std::string> out = lines_of(r.out());
        ASSERT_FALSE(out.empty()) << shown;
        EXPECT_EQ(out.front(), expected::no_device_message) << shown;
    }
}

// A report of a file in the root folder: its folder is "/", which root may write to. Written there and removed, where
// this test may write to "/" at all.
TEST(GoodSetting, AReportInTheRootFolderIsTaken)
{
    if (access("/", W_OK | X_OK) != 0)
        GTEST_SKIP() << "this test may not write to /";
    const std::string stats = "/pixelwell-test-" + std::to_string(getpid()) + ".stats";
    Process r = start_program("pixelwell-cpu", {"CPU_RUNTIME_STATS=" + stats, "CPU_RUNTIME_NO_DEVICE=1"});
    ASSERT_GT(r.pid, 0);
    const std::string how = ended_with(r, std::chrono::seconds(10), 1);
    std::remove(stats.c_str());
    EXPECT_EQ(how, "");
    EXPECT_EQ(r.err(), "");
    const std::vector<std::string> out = lines_of(r.out());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), expected::no_device_message);
}

// A bad setting is its own line and status 2, whatever else is set: nothing is opened, created, truncated or
// registered before every setting has been checked. %scratch% stands for the case's scratch folder (%name% for its
// name alone), whose files "trace" and "stats" must be left as they were: absent, or, where the case names them as
// kept, as written before.
struct Setting
{
    const char *name;
    std::vector<std::string> env;
    const char *bad;                     // the variable the line must name
    std::vector<std::string> kept = {};  // files of the scratch folder there before the run, which it must not touch
};

PRINTS_BY_NAME(Setting)

using BadSetting = testing::TestWithParam<Setting>;

TEST_P(BadSetting, EndsTheProcessWithStatusTwo)
{
    std::vector<std::string> env = GetParam().env;
    const std::string folder = scratch::folder();
    for (std::string &e : env)
    {
        if (const size_t at = e.find("%scratch%"); at != std::string::npos)
            e.replace(at, 9, folder);
        if (const size_t at = e.find("%name%"); at != std::string::npos)
            e.replace(at, 6, std::filesystem::path(folder).filename().string());
    }
    const std::string before = "written before the run\n";
    for (const std::string &name : GetParam().kept)
    {
        std::ofstream(scratch_path(name)) << before;
    }
    Process r = start_program("pixelwell-cpu", env);
    ASSERT_GT(r.pid, 0);
    ASSERT_EQ(ended_with(r, std::chrono::seconds(10), 2), "");
    for (const char *name : {"trace", "stats"})
    {
        const std::vector<std::string> &kept = GetParam().kept;
        if (std::find(kept.begin(), kept.end(), name) != kept.end())
            EXPECT_EQ(read_file(scratch_path(name)), before) << name << " was changed";
        else
            EXPECT_FALSE(std::filesystem::exists(scratch_path(name))) << name << " was created";
    }
    EXPECT_EQ(r.out(), "");
    const std::vector<std::string> lines = lines_of(r.err());
    ASSERT_EQ(lines.size(), 1u) << r.err();
    EXPECT_EQ(lines[0].rfind(std::string("cpu runtime: bad ") + GetParam().bad + "=", 0), 0u) << lines[0];
    EXPECT_FALSE(connected_to_x(r.pid));
    EXPECT_LE(frames_presented(), 0) << "a frame was presented";
}

INSTANTIATE_TEST_SUITE_P(
    Program, BadSetting,
    testing::Values(
        Setting{"FailOfACallThatCannotFail", {"CPU_RUNTIME_FAIL=cudaFree"}, "CPU_RUNTIME_FAIL"},
        Setting{"FailFromCallZero", {"CPU_RUNTIME_FAIL=cudaMalloc:0"}, "CPU_RUNTIME_FAIL"},
        Setting{"FailWithNoCount", {"CPU_RUNTIME_FAIL=cudaMalloc:"}, "CPU_RUNTIME_FAIL"},
        Setting{"FailWithACountThatIsNoNumber", {"CPU_RUNTIME_FAIL=cudaMalloc:x"}, "CPU_RUNTIME_FAIL"},
        Setting{"FailWithACountThatEndsInALetter", {"CPU_RUNTIME_FAIL=cudaMalloc:3x"}, "CPU_RUNTIME_FAIL"},
        // The count is decimal: a C prefix (0x, as strtoull's base 0 would take it) is no count.
        Setting{"FailWithAHexadecimalCount", {"CPU_RUNTIME_FAIL=cudaMalloc:0x2"}, "CPU_RUNTIME_FAIL"},
        Setting{"FailOfACallMisspelt", {"CPU_RUNTIME_FAIL=cudamalloc"}, "CPU_RUNTIME_FAIL"},
        Setting{"NoDeviceNeitherOneNorZero", {"CPU_RUNTIME_NO_DEVICE=yes"}, "CPU_RUNTIME_NO_DEVICE"},
        Setting{"TraceThatCannotBeWritten", {"CPU_RUNTIME_TRACE=/nonexistent/trace"}, "CPU_RUNTIME_TRACE"},
        // Refused before the trace, which could be written, is created.
        Setting{"StatsInAFolderThatIsNotThere",
                {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_STATS=%scratch%/missing/stats"},
                "CPU_RUNTIME_STATS"},
        Setting{"StatsThatCannotBeWritten", {"CPU_RUNTIME_STATS=/nonexistent/stats"}, "CPU_RUNTIME_STATS"},
        Setting{"BadNoDeviceWithStats",
                {"CPU_RUNTIME_STATS=%scratch%/stats", "CPU_RUNTIME_NO_DEVICE=yes"},
                "CPU_RUNTIME_NO_DEVICE"},
        Setting{
            "BadFailWithStats", {"CPU_RUNTIME_STATS=%scratch%/stats", "CPU_RUNTIME_FAIL=cudaFree"}, "CPU_RUNTIME_FAIL"},
        Setting{"BadNoDeviceWithTrace",
                {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_NO_DEVICE=yes"},
                "CPU_RUNTIME_NO_DEVICE"},
        Setting{"UnwritableStatsWithTrace",
                {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_STATS=/nonexistent/stats"},
                "CPU_RUNTIME_STATS"},
        Setting{"UnwritableTraceWithStats",
                {"CPU_RUNTIME_STATS=%scratch%/stats", "CPU_RUNTIME_TRACE=/nonexistent/trace"},
                "CPU_RUNTIME_TRACE"},
        Setting{"UnwritableStatsWithATraceThere",
                {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_STATS=/nonexistent/stats"},
                "CPU_RUNTIME_STATS",
                {"trace"}},
        Setting{"UnwritableTraceWithStatsThere",
                {"CPU_RUNTIME_STATS=%scratch%/stats", "CPU_RUNTIME_TRACE=/nonexistent/trace"},
                "CPU_RUNTIME_TRACE",
                {"stats"}},
        Setting{"BadFailWithBothThere",
                {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_STATS=%scratch%/stats", "CPU_RUNTIME_FAIL=x"},
                "CPU_RUNTIME_FAIL",
                {"trace", "stats"}},
        Setting{"StatsThatIsAFolder",
                {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_STATS=%scratch%"},
                "CPU_RUNTIME_STATS",
                {"trace"}},
        // One past the largest count, and far past it: strtoull's overflow is no count.
        Setting{
            "FailFromOnePastTheLargestCount", {"CPU_RUNTIME_FAIL=cudaMalloc:18446744073709551616"}, "CPU_RUNTIME_FAIL"},
        Setting{
            "FailFromACountFarTooLarge", {"CPU_RUNTIME_FAIL=cudaMalloc:99999999999999999999999"}, "CPU_RUNTIME_FAIL"},
        // The stats would overwrite the trace: one file, there or not yet, by one name or another.
        Setting{"StatsAndTraceOneFileThere",
                {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_STATS=%scratch%/trace"},
                "CPU_RUNTIME_STATS",
                {"trace"}},
        Setting{"StatsAndTraceOneNewFileByTwoNames",
                {"CPU_RUNTIME_TRACE=%scratch%/trace", "CPU_RUNTIME_STATS=%scratch%/../%name%/./trace"},
                "CPU_RUNTIME_STATS"},
        // Devices other than /dev/null: the report would go nowhere, or fail at exit.
        Setting{"StatsThatIsADevice", {"CPU_RUNTIME_STATS=/dev/full"}, "CPU_RUNTIME_STATS"},
        Setting{"TraceThatIsADevice", {"CPU_RUNTIME_TRACE=/dev/zero"}, "CPU_RUNTIME_TRACE"}),
    case_name<Setting>);

}  // namespace
