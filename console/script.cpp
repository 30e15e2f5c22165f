/*
 * Plays a prepared queue of steps to the program in place of a terminal. The building calls append
 * events, typed-ahead keys and checks, and return the object so that calls chain. WaitForEvent
 * takes steps from the front, running checks on the way, until it has an event to give;
 * TakeWaitingKey takes the front step only if it is a typed-ahead key.
 */
#include "console/script.h"

#include <poll.h>

#include <optional>
#include <vector>

ScriptedKeys& ScriptedKeys::Type(std::string_view characters) {
  for (char c : characters) Char(static_cast<std::uint8_t>(c));
  return *this;
}

ScriptedKeys& ScriptedKeys::TypeAhead(std::string_view characters) {
  // For "abc", a goes in as an event and b and c as Waiting steps; an empty string adds nothing.
  for (std::size_t at = 0; at < characters.size(); ++at) {
    const Key key{Key::Kind::Character, static_cast<std::uint8_t>(characters[at])};
    if (at == 0) {
      Send(key);
    } else {
      steps_.emplace_back(Waiting{key});
    }
  }
  return *this;
}

ScriptedKeys& ScriptedKeys::Char(std::uint8_t code) {
  return Send(Key{Key::Kind::Character, code});
}

ScriptedKeys& ScriptedKeys::Extended(std::uint8_t scan_code) {
  return Send(Key{Key::Kind::Extended, scan_code});
}

ScriptedKeys& ScriptedKeys::Alt(std::uint8_t scan_code, std::uint8_t character) {
  return Send(Key{Key::Kind::Extended, scan_code, character});
}

ScriptedKeys& ScriptedKeys::Break() { return Send(Key{Key::Kind::Break, character::kBreak}); }

ScriptedKeys& ScriptedKeys::Send(const Event& event) {
  steps_.emplace_back(event);
  return *this;
}

ScriptedKeys& ScriptedKeys::Mouse(int column, int row, MouseButton button, MouseAction action) {
  return Send(MouseEvent{column, row, button, action});
}

ScriptedKeys& ScriptedKeys::Resize(int columns, int rows) {
  return Send(ResizeEvent{columns, rows});
}

ScriptedKeys& ScriptedKeys::WorldChanged() { return Send(WorldFilesChanged{}); }

ScriptedKeys& ScriptedKeys::Timer() { return Send(TimerEvent{}); }

ScriptedKeys& ScriptedKeys::Then(std::function<void()> check) {
  steps_.emplace_back(std::move(check));
  return *this;
}

namespace {

// A watched descriptor readable now, without waiting.
std::optional<int> Readable(const std::vector<int>& watched) {
  std::vector<pollfd> polled;
  for (int descriptor : watched) polled.push_back({descriptor, POLLIN, 0});
  if (polled.empty() || ::poll(polled.data(), polled.size(), 0) <= 0) return std::nullopt;
  for (const pollfd& one : polled) {
    // Not only POLLIN: poll reports a hang-up or an error unasked, and that counts as readable
    // too.
    if (one.revents != 0) return one.fd;
  }
  return std::nullopt;
}

}  // namespace

Event ScriptedKeys::WaitForEvent(const Screen& /*screen*/) {
  while (!steps_.empty()) {
    // Looked at again after each check, so a descriptor that a check made readable is told before
    // the next step, which stays queued.
    if (watch_descriptors_) {
      if (const std::optional<int> ready = Readable(WatchedDescriptors())) {
        return WorldFilesChanged{*ready};
      }
    }
    // Off the queue before it runs, so a check may itself append steps, and one that throws is not
    // run again.
    auto step = std::move(steps_.front());
    steps_.pop_front();
    if (auto* event = std::get_if<Event>(&step)) return *event;
    if (auto* waiting = std::get_if<Waiting>(&step)) return waiting->key;
    std::get<std::function<void()>>(step)();
  }
  throw KeysExhausted{};
}

std::optional<Key> ScriptedKeys::TakeWaitingKey() {
  if (steps_.empty()) return std::nullopt;
  const auto* waiting = std::get_if<Waiting>(&steps_.front());
  // An ordinary event or a check in front stays queued for WaitForEvent.
  if (waiting == nullptr) return std::nullopt;
  const Key key = waiting->key;
  steps_.pop_front();
  return key;
}

// Type("ab"), Timer() and TypeAhead("cd") together count 4: the timer is no key.
int ScriptedKeys::KeysLeft() const {
  int count = 0;
  for (const auto& step : steps_) {
    const auto* event = std::get_if<Event>(&step);
    count +=
        (event && std::holds_alternative<Key>(*event)) || std::holds_alternative<Waiting>(step);
  }
  return count;
}

ProgramEnd ScriptedKeys::RunProgramOutside(const OutsideProgram& program) {
  programs_run_.push_back(program);
  return run_programs_ ? StartAndWait(program) : ProgramEnd{};
}
