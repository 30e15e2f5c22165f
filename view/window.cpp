#include "view/window.h"

#include "console/console.h"

void WindowStack::CloseTop() {
  closed_.push_back(std::move(windows_.back()));
  windows_.pop_back();
}

void RunWindows(WindowStack& windows) {
  for (;;) {
    windows.Top().Prepare();
    const std::uint8_t code = ReadKeyCode();
    windows.Top().HandleKey(code);
    windows.DropClosed();
  }
}
