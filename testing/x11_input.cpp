/*
 * Drives and inspects windows on an X display: it lists them, fakes pointer and key input through
 * XTEST, resizes or closes them and reads pixels off the screen. Callers take a window id from
 * toplevels or find and hand it to the other methods. If the constructor fails, display_ stays
 * null and the public calls do nothing or return an empty result. Methods that change something
 * end in sync, so the program has had a moment to react when they return.
 */
#include "testing/x11_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <chrono>
#include <thread>

namespace kavrin::testing {
namespace {

// Xlib's error handler is one per process and gets no user data, so the handler to fall back on is
// kept here.
XErrorHandler previousHandler = nullptr;

// A window can go away between listing it and asking for its attributes (a
// menu closing): Xlib's default answer to that BadWindow ends the process.
int ignoreVanishedWindows(Display* display, XErrorEvent* event) {
  // Other errors go on to the handler that was installed before.
  if (event->error_code == BadWindow) return 0;
  return previousHandler != nullptr ? previousHandler(display, event) : 0;
}

}  // namespace

X11Input::X11Input(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) {
    error_ = "cannot open display " + display;
    return;
  }
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    error_ = "the X server has no XTEST extension";
    XCloseDisplay(display_);
    display_ = nullptr;
  }
}

X11Input::~X11Input() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void X11Input::sync() {
  // Waits until the X server has handled the requests, not until the program has; False keeps
  // queued events.
  XSync(display_, False);
  // Give the program time to take the events from its queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

std::vector<X11Input::Toplevel> X11Input::toplevels() {
  std::vector<Toplevel> out;
  if (display_ == nullptr) return out;
  Window root = DefaultRootWindow(display_);
  Window rootReturn = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // Errors of earlier requests arrive here, while the usual handler is still in place.
  XSync(display_, False);
  previousHandler = XSetErrorHandler(ignoreVanishedWindows);
  if (!XQueryTree(display_, root, &rootReturn, &parent, &children, &count)) {
    XSetErrorHandler(previousHandler);
    return out;
  }
  Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // The call fails for a window that has just vanished; unmapped windows are skipped as well.
    if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Toplevel top;
    top.id = children[i];
    // Menus and tooltips set this flag to bypass the window manager.
    top.popup = attributes.override_redirect != 0;
    top.x = attributes.x;
    top.y = attributes.y;
    top.width = attributes.width;
    top.height = attributes.height;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts units of 32 bits, so up to 4096 bytes of title are read. A missing
    // property also reports Success, hence the null check; the older WM_NAME then serves.
    if (XGetWindowProperty(display_, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
      top.title.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    } else if (char* name = nullptr; XFetchName(display_, children[i], &name) && name != nullptr) {
      top.title = name;
      XFree(name);
    }
    out.push_back(std::move(top));
  }
  if (children != nullptr) XFree(children);
  // Late errors must arrive before the tolerant handler is taken away.
  XSync(display_, False);
  XSetErrorHandler(previousHandler);
  return out;
}

// The title must match exactly. X lists windows from the bottom of the stack up, so the lowest of
// several equal titles wins; 0 is no valid window id.
unsigned long X11Input::find(std::string_view title) {
  for (const auto& top : toplevels()) {
    if (!top.popup && top.title == title) return top.id;
  }
  return 0;
}

void X11Input::focus(unsigned long window) {
  if (display_ == nullptr) return;
  XRaiseWindow(display_, window);
  // X refuses the focus to a window that is not viewable.
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  sync();
}

void X11Input::click(unsigned long window, int x, int y, unsigned button) {
  if (display_ == nullptr) return;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  // XTEST moves the pointer in screen coordinates: (10, 20) in a borderless window at (100, 50)
  // becomes (110, 70).
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
  // The program sees the pointer arrive before the button goes down.
  sync();
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  sync();
}

// Modifiers go down in the given order and up in reverse, around the key. Names are X keysym names
// such as "Control_L". Only the key itself is pressed, so "A" types a capital only with a shift
// among the modifiers.
void X11Input::key(const std::string& keysym, const std::vector<std::string>& modifiers) {
  if (display_ == nullptr) return;
  auto code = [&](const std::string& name) { return XKeysymToKeycode(display_, XStringToKeysym(name.c_str())); };
  for (const auto& m : modifiers) XTestFakeKeyEvent(display_, code(m), True, CurrentTime);
  XTestFakeKeyEvent(display_, code(keysym), True, CurrentTime);
  XTestFakeKeyEvent(display_, code(keysym), False, CurrentTime);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
    XTestFakeKeyEvent(display_, code(*it), False, CurrentTime);
  }
  sync();
}

void X11Input::resize(unsigned long window, int width, int height) {
  if (display_ == nullptr) return;
  // Both sizes must be above zero, or the server answers BadValue.
  XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  sync();
}

// Sends the message a window manager sends for its close button, so the program can still ask or
// refuse, which destroying the window would not allow.
void X11Input::requestClose(unsigned long window) {
  if (display_ == nullptr) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  sync();
}

// Reads from the root window, so whatever covers the area is captured too; the area must lie on
// the screen. A 2 by 1 picture gives an 11-byte header and 6 bytes of colour.
std::string X11Input::capturePpm(int x, int y, int width, int height) {
  if (display_ == nullptr || width <= 0 || height <= 0) return {};
  XSync(display_, False);
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  out.reserve(out.size() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const unsigned long pixel = XGetPixel(image, col, row);
      // The shifts fit masks of 0xff0000, 0xff00 and 0xff: pixel 0x336699 gives the bytes 33, 66
      // and 99 in hex.
      out += static_cast<char>((pixel & image->red_mask) >> 16);
      out += static_cast<char>((pixel & image->green_mask) >> 8);
      out += static_cast<char>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return out;
}

}  // namespace kavrin::testing
