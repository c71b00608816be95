// The program tests' main: the programs and the frame counter they are given, and a run that counts as no pass where
// it ran nothing.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/program_lib.h"

using program_test::frame_counter;
using program_test::program_dir;
using program_test::screenshot_path;

int main(int argc, char **argv)
{
    int skipped_status = 0;
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg.rfind("--programs=", 0) == 0)
            program_dir = arg.substr(11);
        else if (arg.rfind("--screenshot=", 0) == 0)
            screenshot_path = arg.substr(13);
        else if (arg.rfind("--frame-counter=", 0) == 0)
            frame_counter = arg.substr(16);
        else if (arg.rfind("--skipped-status=", 0) == 0)
            skipped_status = std::atoi(arg.c_str() + 17);
    }
    if ((program_dir.empty() || frame_counter.empty()) && !testing::GTEST_FLAG(list_tests))
    {
        std::fprintf(stderr,
                     "usage: %s --programs=<folder of pixelwell and pixelwell-cpu> --frame-counter=<library>"
                     " [--screenshot=<png>] [--skipped-status=<status when every case skipped>]\n",
                     argv[0]);
        return 2;
    }
    const int status = RUN_ALL_TESTS();
    if (status != 0 || testing::GTEST_FLAG(list_tests))
        return status;
    // A filter that matches nothing runs nothing, and that is no pass.
    const testing::UnitTest &run = *testing::UnitTest::GetInstance();
    if (run.test_to_run_count() == 0)
    {
        std::fprintf(stderr, "%s: no test matched the filter \"%s\"\n", argv[0], testing::GTEST_FLAG(filter).c_str());
        return 1;
    }
    // Where every case that ran was skipped, the status can say so (ctest's SKIP_RETURN_CODE).
    if (skipped_status != 0 && run.skipped_test_count() == run.test_to_run_count())
        return skipped_status;
    return status;
}
