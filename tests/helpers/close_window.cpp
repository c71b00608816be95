// Waits for a window of the title given on $DISPLAY and asks it to close, as the window manager's close button does.
// For whole-program checks from outside the program's machine (tests/fresh/fresh_machine).
// usage: close_window <title> <seconds to wait>; status 0 once asked, 1 when no such window came in time.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "harness/window.h"

int main(int argc, char **argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <title> <seconds to wait>\n", argv[0]);
        return 2;
    }
    harness::XDisplay x;
    if (x.d == nullptr)
    {
        std::fprintf(stderr, "close_window: cannot open DISPLAY\n");
        return 2;
    }
    const Window w = harness::wait_for_window(x.d, argv[1], std::chrono::seconds(std::atoi(argv[2])));
    if (w == 0)
    {
        std::fprintf(stderr, "close_window: no window titled \"%s\" within %s s\n", argv[1], argv[2]);
        return 1;
    }
    harness::send_close_request(x.d, w);
    std::printf("close_window: asked window 0x%lx, \"%s\", to close\n", static_cast<unsigned long>(w), argv[1]);
    return 0;
}
