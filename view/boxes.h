// The boxes that wait for a key over another screen: the about screen's
// prompt, a key that closes a help box or an overlay, and the yes/no box.
// Each closes itself and then tells the screen below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "view/window.h"

// "<PRESS ANY KEY>" at the console cursor; any key, or a click, erases it.
class AnyKeyPrompt final : public Window {
 public:
  AnyKeyPrompt(WindowStack& windows, Done done);
  void HandleKey(std::uint8_t code) override;
  void HandleEvent(const Event& event) override;

 private:
  WindowStack& windows_;
  Done done_;
};

// The cursor hidden until any key, or a click. A change of the world's
// files meanwhile calls world_changed, when given, to draw what it shows again.
class KeyWait final : public Window {
 public:
  KeyWait(WindowStack& windows, Done done, Done world_changed = {});
  void HandleKey(std::uint8_t code) override;
  void HandleEvent(const Event& event) override;

 private:
  WindowStack& windows_;
  Done done_;
  Done world_changed_;
};

// A question in a box, white on blue from column 10 to 70, answered with y
// or n (either case), as row 22 says while it waits; other keys are
// ignored. A question with a default answer takes Enter and Escape for it.
class YesNoBox final : public Window {
 public:
  YesNoBox(WindowStack& windows, std::string_view title, std::string_view question,
           Answered answered, std::optional<bool> default_answer = std::nullopt);
  void HandleKey(std::uint8_t code) override;

 private:
  WindowStack& windows_;
  Answered answered_;
  std::optional<bool> default_answer_;  // what Enter and Escape answer; none: they are ignored
};
