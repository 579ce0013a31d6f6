// xwin: small X11 helper for the window tests.
//   xwin wait TITLE SECONDS   waits until a window with that title is mapped; prints its id
//   xwin close TITLE          asks the window to close, as a window manager's close button does
//   xwin size TITLE           prints the window's size as WIDTHxHEIGHT
//   xwin resize TITLE W H     resizes the window
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
Window Find(Display* d, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = Find(d, children[i], title);
    if (children) XFree(children);
    return found;
}

bool Mapped(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: xwin wait|close|size|resize TITLE ...\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "xwin: no display\n");
        return 2;
    }
    // Closed on every way out: the tests' leak checker runs this helper too.
    struct CloseDisplay {
        Display* d;
        ~CloseDisplay() { XCloseDisplay(d); }
    } closeDisplay{d};
    const std::string cmd = argv[1];
    const char* title = argv[2];
    if (cmd == "wait") {
        const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            Window w = Find(d, DefaultRootWindow(d), title);
            if (w && Mapped(d, w)) {
                std::printf("%lu\n", w);
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 1;
    }
    Window w = Find(d, DefaultRootWindow(d), title);
    if (!w) return 1;
    if (cmd == "close") {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    } else if (cmd == "size") {
        XWindowAttributes a;
        XGetWindowAttributes(d, w, &a);
        std::printf("%dx%d\n", a.width, a.height);
    } else if (cmd == "resize" && argc == 5) {
        XResizeWindow(d, w, std::atoi(argv[3]), std::atoi(argv[4]));
        XFlush(d);
    } else {
        return 2;
    }
    return 0;
}
