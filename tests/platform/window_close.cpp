// qmclosewindow: asks an X window to close as a window manager's close button
// or Alt+F4 does (the WM_DELETE_WINDOW message of the window's protocols),
// for the check under Xvfb (tests/platform/xvfb_test.sh), where no window
// manager runs.
//
//   qmclosewindow WINDOW-ID
//
// Exits 0 when the message was sent, 1 when the window does not take it, 77
// without a display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qmclosewindow WINDOW-ID\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 77;
  const Window w = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  Atom* list = nullptr;
  int count = 0;
  bool takes = false;
  if (XGetWMProtocols(d, w, &list, &count)) {
    for (int i = 0; i < count; ++i) takes = takes || list[i] == deleteWindow;
    XFree(list);
  }
  if (!takes) {
    std::fprintf(stderr, "qmclosewindow: window %s does not take WM_DELETE_WINDOW\n", argv[1]);
    return 1;
  }
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(deleteWindow);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
