// A program's window through the X server (harness/window.h).
#include "harness/window.h"

#include <cstring>
#include <thread>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace harness
{

using Clock = std::chrono::steady_clock;

// Each pass sleeps before it tries, so a patience of zero makes no attempt, and the last try may
// end after the deadline. If no attempt succeeds, d stays null, which callers must check.
XDisplay::XDisplay(std::chrono::milliseconds patience)
{
    const auto deadline = Clock::now() + patience;
    while (d == nullptr && Clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        d = XOpenDisplay(nullptr);
    }
}

XDisplay::~XDisplay()
{
    if (d)
        XCloseDisplay(d);
}

namespace
{

// Depth-first search that tests w itself before its children; the title must match exactly, and 0
// means no match in this subtree.
Window find_titled(Display *d, Window w, const char *title)
{
    char *name = nullptr;
    if (XFetchName(d, w, &name) && name)
    {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count))
    {
        for (unsigned i = 0; i < count && !found; ++i)
            found = find_titled(d, children[i], title);
        // Frees only the array of ids Xlib allocated; the windows themselves are untouched.
        if (children)
            XFree(children);
    }
    return found;
}

}  // namespace

Window wait_for_window(Display *d, const char *title, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline)
    {
        // Searches the whole tree afresh each pass, as the window may not exist yet; viewable also
        // requires every ancestor to be mapped.
        Window w = find_titled(d, DefaultRootWindow(d), title);
        XWindowAttributes a;
        if (w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
            return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

void send_close_request(Display *d, Window w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the X server delivers the event to the client that created w.
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

void press_escape(Display *d, Window w)
{
    // XTest keys go to whichever window has the focus, so w must take it first.
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    const KeyCode esc = XKeysymToKeycode(d, XK_Escape);
    XTestFakeKeyEvent(d, esc, True, 0);
    // Without this flush the press could wait in Xlib's buffer through the sleep and reach the
    // server together with the release.
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeKeyEvent(d, esc, False, 0);
    XFlush(d);
}

}  // namespace harness
