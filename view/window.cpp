#include "view/window.h"

#include "console/console.h"

void WindowStack::CloseTop() {
  closed_.push_back(std::move(windows_.back()));
  windows_.pop_back();
}

void TakeTurn(WindowStack& windows, const std::function<void()>& before_wait) {
  windows.Top().Prepare();
  if (const std::optional<std::uint8_t> code = TakePendingKeyCode()) {
    windows.Top().HandleKey(*code);  // an extended key's scan code, after its 0
  } else {
    before_wait();
    const Event event = NextEvent();
    if (const Key* key = std::get_if<Key>(&event)) {
      windows.Top().HandleKey(FirstKeyCode(*key));
    } else {
      windows.Top().HandleEvent(event);
    }
  }
  windows.DropClosed();
}

void TakeTurn(WindowStack& windows, const std::function<void()>& before_wait,
              const std::function<void()>& typed_ahead) {
  windows.Top().Prepare();
  if (const std::optional<std::uint8_t> code = TakePendingKeyCode()) {
    windows.Top().HandleKey(*code);  // an extended key's scan code, after its 0
  } else {
    if (!KeyTypedAhead()) before_wait();
    const Event event = NextEvent();
    if (const Key* key = std::get_if<Key>(&event)) {
      if (KeyTypedAhead()) typed_ahead();
      windows.Top().HandleKey(FirstKeyCode(*key));
    } else {
      windows.Top().HandleEvent(event);
    }
  }
  windows.DropClosed();
}

void RunWindows(WindowStack& windows, const std::function<void()>& before_wait) {
  for (;;) TakeTurn(windows, before_wait);
}

void RunWindows(WindowStack& windows, const std::function<void()>& before_wait,
                const std::function<void()>& typed_ahead) {
  for (;;) TakeTurn(windows, before_wait, typed_ahead);
}
