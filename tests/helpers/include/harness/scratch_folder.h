// A new folder for a test's or a benchmark's scratch files, under TMPDIR or /tmp, named <name>-XXXXXX: the one maker of
// them. Who removes it, and when, is the caller's (support/scratch.h for a test case, bench/bench_main.h's Scratch).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace harness
{

// The folder's path; empty where none could be made (why is in errno).
inline std::string make_scratch_folder(const std::string &name)
{
    std::error_code ec;
    std::string path = (std::filesystem::temp_directory_path(ec) / (name + "-XXXXXX")).string();
    if (ec || mkdtemp(path.data()) == nullptr)
        return "";
    return path;
}

}  // namespace harness
