// The harness signals and reaps its own child alone, on every path: a program that cannot be started, one that
// outlives its time, one whose Process goes while it still runs.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/program_runner.h"
#include "support/scratch.h"

namespace
{

using namespace std::chrono_literals;

// Children of this test process that the harness knows nothing of: one still running, one that has exited and not
// been reaped. The harness must neither signal the first nor reap the second.
class Bystanders : public testing::Test
{
protected:
    void SetUp() override
    {
        scratch = scratch::folder();
        ASSERT_FALSE(scratch.empty());
        running = fork();
        ASSERT_GE(running, 0);
        if (running == 0)
            for (;;)
                pause();
        exited = fork();
        ASSERT_GE(exited, 0);
        if (exited == 0)
            _exit(7);
        // Until it has exited, without reaping it.
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, id_t(exited), &info, WEXITED | WNOWAIT), 0);
    }

    void TearDown() override
    {
        if (running > 0)
        {
            kill(running, SIGKILL);
            waitpid(running, nullptr, 0);
        }
        if (exited > 0)
            waitpid(exited, nullptr, 0);
    }

    // Both bystanders as they were: the one running still runs, the one that exited is still there to be reaped.
    void expect_untouched()
    {
        int status = 0;
        EXPECT_EQ(waitpid(running, &status, WNOHANG), 0) << "the running bystander ended, status " << status;
        EXPECT_EQ(kill(running, 0), 0) << "the running bystander is gone";
        EXPECT_EQ(waitpid(exited, &status, WNOHANG), exited) << "the bystander that exited was reaped by someone else";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
        exited = 0;
    }

    harness::Process start(const std::string &path, const std::vector<std::string> &args = {})
    {
        return harness::start(path, {}, scratch + "/stdout", scratch + "/stderr", args);
    }

    std::string scratch;
    pid_t running = 0;
    pid_t exited = 0;
};

TEST_F(Bystanders, AProgramThatCannotStartIsReportedAndNothingElseIsTouched)
{
    {
        harness::Process p = start(scratch + "/no-such-program");
        EXPECT_FALSE(p.started());
        EXPECT_LE(p.pid, 0);
        EXPECT_EQ(p.error, "cannot start " + scratch + "/no-such-program: No such file or directory");
        EXPECT_TRUE(harness::has_ended(p));
        EXPECT_FALSE(harness::wait_for_exit(p, 0ms)) << "a program that never started did not end by itself";
        EXPECT_FALSE(p.exited());
    }  // and its destructor
    expect_untouched();
}

TEST_F(Bystanders, NoDisplayStartsNothingAndSaysWhatDisplayWasAskedFor)
{
    const std::string marker = scratch + "/started";
    for (const char *display : {"", ":99999"})
    {
        SCOPED_TRACE(std::string("DISPLAY=") + display);
        std::optional<std::string> saved;
        if (const char *v = std::getenv("DISPLAY"))
            saved = v;
        if (*display)
            setenv("DISPLAY", display, 1);
        else
            unsetenv("DISPLAY");
        {
            harness::XDisplay x(100ms);
            EXPECT_EQ(x.d, nullptr);
            const harness::Shown s = harness::start_and_wait_for_window(
                x.d, "any", 1s, "/bin/sh", {}, scratch + "/stdout", scratch + "/stderr", {"-c", "touch " + marker});
            EXPECT_FALSE(s.process.started()) << "a program was started with no display to look for its window on";
            EXPECT_EQ(s.why, std::string("no X display to look for the window on (DISPLAY is ") +
                                 (*display ? std::string("\"") + display + "\"" : std::string("not set")) + ")");
        }
        if (saved)
            setenv("DISPLAY", saved->c_str(), 1);
        else
            unsetenv("DISPLAY");
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(std::ifstream(marker).good());
    }
    expect_untouched();
}

TEST_F(Bystanders, AProgramThatOutlivesItsTimeIsKilledAndReaped)
{
    harness::Process p = start("/bin/sleep", {"60"});
    ASSERT_TRUE(p.started()) << p.error;
    const pid_t pid = p.pid;
    EXPECT_FALSE(harness::wait_for_exit(p, 50ms));
    EXPECT_TRUE(p.ended);
    EXPECT_TRUE(WIFSIGNALED(p.status) && WTERMSIG(p.status) == SIGKILL) << "status " << p.status;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "not reaped";
    EXPECT_EQ(errno, ECHILD);
    expect_untouched();
}

TEST_F(Bystanders, AProgramThatEndsByItselfGivesItsStatus)
{
    harness::Process p = start("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
    ASSERT_TRUE(p.started()) << p.error;
    ASSERT_TRUE(harness::wait_for_exit(p, 10s));
    EXPECT_TRUE(p.exited());
    EXPECT_EQ(p.exit_code(), 3);
    EXPECT_EQ(p.out(), "out\n");
    EXPECT_EQ(p.err(), "err\n");
    expect_untouched();
}

// A crash is no exit status: a status of 0 can only come from a program that exited with it.
TEST_F(Bystanders, AProgramEndedByASignalHasNoExitStatus)
{
    harness::Process p = start("/bin/sh", {"-c", "kill -SEGV $$"});
    ASSERT_TRUE(p.started()) << p.error;
    ASSERT_TRUE(harness::wait_for_exit(p, 10s));
    EXPECT_TRUE(WIFSIGNALED(p.status) && WTERMSIG(p.status) == SIGSEGV) << "status " << p.status;
    EXPECT_FALSE(p.exited());
    EXPECT_EQ(p.exit_code(), std::nullopt);
    EXPECT_NE(p.exit_code(), 0);
    expect_untouched();
}

// How a program ended, as the program tests require it: each way of ending against the status wanted, both sides.
TEST_F(Bystanders, HowAProgramEndedIsSaidUnlessItExitedWithTheStatusWanted)
{
    const struct
    {
        const char *script;
        std::chrono::milliseconds limit;
        int wanted;
        const char *says;  // "" where it ended as wanted, else the start of what is said
    } rows[] = {
        {"exit 0", 10s, 0, ""},
        {"exit 3", 10s, 3, ""},
        {"exit 3", 10s, 0, "ended with status 3, not 0"},
        {"exit 0", 10s, 1, "ended with status 0, not 1"},
        {"kill -SEGV $$", 10s, 0, "ended by signal 11"},
        {"sleep 60", 100ms, 0, "still running after 100 ms, and killed"},
    };
    for (const auto &row : rows)
    {
        harness::Process p = start("/bin/sh", {"-c", row.script});
        ASSERT_TRUE(p.started()) << p.error;
        const std::string said = harness::ended_with(p, row.limit, row.wanted);
        EXPECT_EQ(said.substr(0, std::string(row.says).size()), row.says) << row.script << ", " << row.wanted;
        EXPECT_EQ(said.empty(), std::string(row.says).empty()) << row.script << ", " << row.wanted << ": " << said;
    }
    expect_untouched();
}

TEST_F(Bystanders, AProcessThatGoesWhileItsProgramRunsKillsAndReapsIt)
{
    pid_t pid = 0;
    {
        harness::Process p = start("/bin/sleep", {"60"});
        ASSERT_TRUE(p.started()) << p.error;
        // Moved, the child goes with it: the moved-from Process no longer owns it.
        harness::Process owner = std::move(p);
        pid = owner.pid;
        EXPECT_FALSE(p.started());  // NOLINT(bugprone-use-after-move): what a moved-from Process is
        harness::Process other = start("/bin/true");
        EXPECT_TRUE(harness::wait_for_exit(other, 10s));
    }
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "left running, or not reaped";
    EXPECT_EQ(errno, ECHILD);
    expect_untouched();
}

// --- the stand-in's stats, read back ------------------------------------------------------------------------------

// The counters' file as the stand-in writes it: every counter once, "<name> <value>", values 1, 2, ... in order.
std::string full_stats()
{
    std::string text;
    unsigned long long n = 0;
#define HARNESS_TEST_STAT_LINE(field) text += std::string(#field) + " " + std::to_string(++n) + "\n";
    CPU_RUNTIME_STATS_FIELDS(HARNESS_TEST_STAT_LINE)
#undef HARNESS_TEST_STAT_LINE
    return text;
}

std::string written(const std::string &name, const std::string &text)
{
    std::string path = scratch::folder() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(ReadStats, ReadsEveryCounterOfAWholeFile)
{
    const cpu_runtime::StatsValues s = harness::read_stats(written("stats", full_stats()));
    unsigned long long n = 0;
#define HARNESS_TEST_STAT_VALUE(field) EXPECT_EQ(s.field, ++n) << #field;
    CPU_RUNTIME_STATS_FIELDS(HARNESS_TEST_STAT_VALUE)
#undef HARNESS_TEST_STAT_VALUE
}

// A run that wrote no stats, or only some, is never read as one that counted nothing: each way a file falls short is
// an error naming what is wrong, and each counter's line left out is one.
TEST(ReadStats, AMissingShortOrSpoiltFileIsAnError)
{
    const std::string full = full_stats();
    const std::string first = full.substr(0, full.find('\n') + 1);
    struct Row
    {
        std::string name;
        std::string text;  // the file's text; "" with no_file for none at all
        bool no_file;
        std::string says;  // what the error names
    };
    std::vector<Row> rows = {
        {"none", "", true, "no stats file at "},
        {"empty", "", false, ": no launches line"},
        {"twice", full + first, false, ": launches twice"},
        {"unknown", full + "frames 3\n", false, ": no such counter: frames"},
        {"no number", full + "launches x\n", false, ": not a \"<name> <count>\" line: launches x"},
        {"negative", "launches -1\n" + full.substr(first.size()), false,
         ": not a \"<name> <count>\" line: launches -1"},
        {"more on a line", "launches 1 2\n" + full.substr(first.size()), false,
         ": not a \"<name> <count>\" line: launches 1 2"},
    };
#define HARNESS_TEST_STAT_LEFT_OUT(field)                                         \
    {                                                                             \
        std::string text;                                                         \
        std::istringstream lines(full);                                           \
        for (std::string line; std::getline(lines, line);)                        \
            if (line.rfind(#field " ", 0) != 0)                                   \
                text += line + "\n";                                              \
        rows.push_back({"without " #field, text, false, ": no " #field " line"}); \
    }
    CPU_RUNTIME_STATS_FIELDS(HARNESS_TEST_STAT_LEFT_OUT)
#undef HARNESS_TEST_STAT_LEFT_OUT
    for (const Row &row : rows)
    {
        const std::string path = row.no_file ? scratch::folder() + "/no-such-stats" : written("stats", row.text);
        try
        {
            harness::read_stats(path);
            ADD_FAILURE() << row.name << ": read without an error";
        }
        catch (const std::runtime_error &e)
        {
            EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << row.name << ": " << e.what();
        }
    }
}

// A thread's own CPU time so far, in seconds.
double own_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The threads of one name are counted and their CPU time summed, that name's alone and the whole of it: two threads
// named alike, each busy for a while, beside a name that starts the same and one no thread has.
TEST(Threads, CountsAndTimesTheThreadsOfOneName)
{
    std::atomic<int> busy_enough{0};
    std::atomic<bool> done{false};
    auto busy = [&](const char *name) {
        pthread_setname_np(pthread_self(), name);
        while (own_cpu_seconds() < 0.3)
        {
        }
        ++busy_enough;
        while (!done)
            std::this_thread::sleep_for(1ms);
    };
    std::thread a(busy, "busy-probe");
    std::thread b(busy, "busy-probe");
    std::thread c(busy, "busy-probe-2");
    while (busy_enough < 3)
        std::this_thread::sleep_for(10ms);
    const harness::Threads probes = harness::threads_named(getpid(), "busy-probe");
    const double whole = harness::cpu_seconds(getpid());
    done = true;
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(probes.count, 2u);
    EXPECT_GE(probes.cpu_seconds, 0.55);
    EXPECT_LT(probes.cpu_seconds, 0.9) << "the third thread's time counted in";
    EXPECT_GE(whole, probes.cpu_seconds + 0.25);
    EXPECT_EQ(harness::threads_named(getpid(), "busy").count, 0u);
    EXPECT_EQ(harness::threads_named(getpid(), "busy").cpu_seconds, 0);
    EXPECT_EQ(harness::threads_named(getpid(), "no such thread").count, 0u);
    // No process of that pid: none can have it, above the largest the kernel gives.
    EXPECT_EQ(harness::cpu_seconds(pid_t(0x7fffffff)), -1);
    EXPECT_EQ(harness::threads_named(pid_t(0x7fffffff), "busy-probe").count, 0u);
}

}  // namespace
