// What the whole-program benchmarks share: a folder of the benchmark's own for the files of the programs it runs
// (their output, the CPU runtime's reports), under TMPDIR or /tmp, removed with everything in it when the benchmark
// ends, however it ends short of a kill; and their main, which ends a failed run with its reason and status 1.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "harness/scratch_folder.h"

struct Scratch
{
    std::string folder;
    explicit Scratch(const std::string &name) : folder(made(name)) {}
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string file(const std::string &name) const { return folder + "/" + name; }

    static std::string made(const std::string &name)
    {
        std::string path = harness::make_scratch_folder(name);
        if (path.empty())
            throw std::runtime_error("cannot make a scratch folder for " + name);
        return path;
    }
};

// Runs the benchmark's body; a failure (an exception) is said, prefixed with the benchmark's name, and ends it with
// status 1 once its scratch folder and the programs it started are gone.
inline int run_benchmark(const char *name, int (*body)(int, char **), int argc, char **argv)
{
    try
    {
        return body(argc, argv);
    }
    catch (const std::exception &e)
    {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}
