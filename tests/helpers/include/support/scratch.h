// A folder of the test case's own for its scratch files: made when the case first asks for it, removed when the case
// passes, kept and named when it fails, so that a passing run leaves nothing behind and a failing one its evidence.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "harness/scratch_folder.h"

namespace scratch
{

inline std::string &current()
{
    static std::string folder;
    return folder;
}

class Cleaner : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo &t) override
    {
        std::string &folder = current();
        if (folder.empty())
            return;
        if (t.result()->Failed())
            std::printf("scratch files kept in %s\n", folder.c_str());
        else
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
        folder.clear();
    }
};

// Installed before main, in every test program that includes this header.
inline const bool cleaner_installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new Cleaner);
    return true;
}();

// The current case's folder, under TMPDIR or /tmp; empty (and the case failed) where none could be made.
inline std::string folder()
{
    std::string &folder = current();
    if (!folder.empty())
        return folder;
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("pixelwell-") + t->test_suite_name() + "." + t->name();
    for (char &c : name)
        if (c == '/')
            c = '_';
    folder = harness::make_scratch_folder(name);
    if (folder.empty())
        ADD_FAILURE() << "cannot make a scratch folder for " << name;
    return folder;
}

}  // namespace scratch
