#pragma once

#include <string>
#include <string_view>
#include <vector>

typedef struct _XDisplay Display;

namespace kavrin::testing {

// Real input on a test's private X server (the XTEST extension), and what
// is mapped there: the window tests use it where the web engine's own
// handling matters (its context menu, its keys), which the WebDriver's
// synthetic events bypass. There is no window manager on the server, so
// top-level windows are the root window's children.
class X11Input {
 public:
  explicit X11Input(const std::string& display);
  ~X11Input();
  X11Input(const X11Input&) = delete;
  X11Input& operator=(const X11Input&) = delete;

  bool ok() const { return display_ != nullptr; }
  const std::string& error() const { return error_; }

  // Mapped top-level windows with their titles ("" without one).
  struct Toplevel {
    unsigned long id = 0;
    std::string title;
    bool popup = false;  // override-redirect: menus, tooltips
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  std::vector<Toplevel> toplevels();
  // The first mapped top-level window titled `title`, 0 when none.
  unsigned long find(std::string_view title);

  // Gives the window the keyboard focus.
  void focus(unsigned long window);
  // Moves the pointer to (x, y) inside the window and clicks `button`
  // (1 left, 3 right).
  void click(unsigned long window, int x, int y, unsigned button);
  // Presses and releases a key (an X keysym name such as "F5" or "r"),
  // holding the named modifiers ("Control_L", "Shift_L") around it.
  void key(const std::string& keysym, const std::vector<std::string>& modifiers = {});
  // Sets the window's size (the server has no window manager to ask).
  void resize(unsigned long window, int width, int height);
  // Asks the window to close, as a window manager's close button does.
  void requestClose(unsigned long window);
  // What the screen shows in a rectangle (every window over it included),
  // as a binary PPM picture; "" when it cannot be read.
  std::string capturePpm(int x, int y, int width, int height);

 private:
  void sync();

  Display* display_ = nullptr;
  std::string error_;
};

}  // namespace kavrin::testing
