// Talking to a program's window through the X server, as a window manager and a user would.
#pragma once

#include <chrono>

#include <X11/Xlib.h>

namespace harness
{

struct XDisplay
{
    Display *d = XOpenDisplay(nullptr);
    XDisplay() = default;
    // Tries again for that long: a server that has just started may not yet take connections.
    explicit XDisplay(std::chrono::milliseconds patience);
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;
    ~XDisplay();
};

// The first mapped window of that title, or 0 once the time is up.
Window wait_for_window(Display *d, const char *title, std::chrono::milliseconds limit);

// What the window manager sends for the close button: a WM_DELETE_WINDOW client message.
void send_close_request(Display *d, Window w);

void press_escape(Display *d, Window w);

}  // namespace harness
