/*
 * Small windows that wait for an answer: a prompt for any key, a silent wait for any key, and a
 * yes or no question. Each draws or sets the cursor in its constructor, then acts on the key or
 * click handed to it, takes itself off the window stack and calls back its owner. The callback
 * comes last, so a window it opens is not the one closed.
 */
#include "view/boxes.h"

#include "console/console.h"
#include "console/keys.h"
#include "display/display.h"
#include "view/view.h"

namespace {

constexpr std::string_view kPressAnyKeyPrompt = "  `0<`2PRESS ANY KEY`0>";

// Each byte through the colour-code writer, as the prompt was written.
void Repeat(std::uint8_t byte, std::size_t count) {
  const char c = static_cast<char>(byte);
  for (std::size_t i = 0; i < count; ++i) WriteCoded(std::string_view(&c, 1));
}

}  // namespace

AnyKeyPrompt::AnyKeyPrompt(WindowStack& windows, Done done)
    : windows_(windows), done_(std::move(done)) {
  SetForeground(2);
  WriteCoded(kPressAnyKeyPrompt);
}

void AnyKeyPrompt::HandleKey(std::uint8_t) {
  // The erase counts the prompt's bytes, codes included, not its visible cells.
  Repeat(8, kPressAnyKeyPrompt.size());
  Repeat(' ', kPressAnyKeyPrompt.size());
  Repeat(8, kPressAnyKeyPrompt.size());
  // done_ is a member, so this object must outlive CloseTop until the handler returns.
  windows_.CloseTop();
  done_();
}

void AnyKeyPrompt::HandleEvent(const Event& event) {
  if (IsClick(event)) HandleKey(0);
}

KeyWait::KeyWait(WindowStack& windows, Done done, Done world_changed)
    : windows_(windows), done_(std::move(done)), world_changed_(std::move(world_changed)) {
  HideCursor();
}

void KeyWait::HandleKey(std::uint8_t) {
  windows_.CloseTop();
  done_();
}

void KeyWait::HandleEvent(const Event& event) {
  if (IsClick(event)) HandleKey(0);
  // The callback is optional, and calling it leaves the wait open.
  if (world_changed_ && std::holds_alternative<WorldFilesChanged>(event)) world_changed_();
}

// The question is centred in 55 columns on row 10 and the cursor waits,
// as an underline, right after it.
YesNoBox::YesNoBox(WindowStack& windows, std::string_view title, std::string_view question,
                   Answered answered, std::optional<bool> default_answer)
    : windows_(windows), answered_(std::move(answered)), default_answer_(default_answer) {
  std::string keys = "`7Answer y or n";
  if (default_answer)
    keys += std::string("; Enter or Esc answers ") + (*default_answer ? "y" : "n");
  ShowMessage(keys);
  DrawBox(10, 8, 70, 12, 15, 1, true, title);
  MoveCursor(12, 10);
  const std::string line = std::string(question) + " ";
  WriteCoded(CentreText("`2" + line, 55));
  ShowUnderlineCursor();
  const auto length = static_cast<int>(line.size());
  // Leaves out the colour code, which takes no cell. A question of 20 characters makes length 21,
  // so the cursor goes to 12 + 17 + 21 = 50.
  MoveCursor(12 + (55 - length) / 2 + length, 10);
}

void YesNoBox::HandleKey(std::uint8_t code) {
  const std::uint8_t key = UpperCase(code);
  bool yes = key == 'Y';
  // Without a default, Enter and Escape fall through to the test below and are ignored like other
  // keys.
  if (default_answer_ && (code == character::kEnter || code == character::kEscape)) {
    yes = *default_answer_;
  } else if (key != 'Y' && key != 'N') {
    return;
  }
  ClearMessage();
  ShowBlockCursor();
  windows_.CloseTop();
  answered_(yes);
}
