#include "view/window.h"

#include "console/console.h"
#include "console/keys.h"

const MouseEvent* PressOf(const Event& event, MouseButton button) {
  const MouseEvent* mouse = std::get_if<MouseEvent>(&event);
  return mouse && mouse->action == MouseAction::Press && mouse->button == button ? mouse : nullptr;
}

bool IsClick(const Event& event) {
  return PressOf(event, MouseButton::Left) || PressOf(event, MouseButton::Middle) ||
         PressOf(event, MouseButton::Right);
}

void WindowStack::CloseTop() {
  closed_.push_back(std::move(windows_.back()));
  windows_.pop_back();
}

void WindowStack::NoteWorldChangedBelowTop() {
  for (std::size_t at = 0; at + 1 < windows_.size(); ++at) windows_[at]->NoteWorldChanged();
}

namespace {

// A key to the window as its codes, after the Alt keys it does not take are
// taken apart.
void HandOver(Window& window, const Key& key) {
  if (key.eight_bit_alt != 0) {
    Key alt{Key::Kind::Extended, key.eight_bit_alt};
    alt.eight_bit_alt = key.eight_bit_alt;
    if (window.TakesAltKey(alt)) return window.HandleKey(FirstKeyCode(alt));
    if (key.kind == Key::Kind::Character) return window.HandleKey(key.code);
    // ³ ´ ¸: characters the code page lacks, as any other such
    const auto character = static_cast<char32_t>(0xB1 + key.eight_bit_alt - scan::kAlt1);
    return window.HandleEvent(UncodedCharacter{character});
  }
  const std::uint8_t first = FirstKeyCode(key);
  if (IsAltAndAKey(key) && !window.TakesAltKey(key)) {
    UnfoldAltKey();
    return window.HandleKey(character::kEscape);
  }
  window.HandleKey(first);
}

}  // namespace

void TakeTurn(WindowStack& windows, const std::function<void()>& before_wait,
              const std::function<void()>& typed_ahead, const FilesChanged& files_changed) {
  // A window may close as it prepares (its world taken away): the one it
  // uncovers prepares too.
  for (Window* top = nullptr; top != &windows.Top();) {
    top = &windows.Top();
    top->Prepare();
  }
  if (const std::optional<std::uint8_t> code = TakePendingKeyCode()) {
    windows.Top().HandleKey(*code);  // an extended key's scan code, after its 0
  } else {
    if (!KeyTypedAhead()) before_wait();
    const Event event = NextEvent();
    if (const Key* key = std::get_if<Key>(&event)) {
      if (typed_ahead && KeyTypedAhead()) typed_ahead();
      HandOver(windows.Top(), *key);
    } else if (const auto* changed = std::get_if<WorldFilesChanged>(&event);
               windows.ForTheWindows(event) &&
               (changed == nullptr || !files_changed || files_changed(*changed))) {
      if (changed != nullptr) windows.NoteWorldChangedBelowTop();
      windows.Top().HandleEvent(event);
    }
  }
  windows.DropClosed();
}

void RunWindows(WindowStack& windows, const std::function<void()>& before_wait,
                const std::function<void()>& typed_ahead, const FilesChanged& files_changed) {
  for (;;) TakeTurn(windows, before_wait, typed_ahead, files_changed);
}
