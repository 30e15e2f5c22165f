/*
 * Queues keys and checks in order, then plays them back from the front as the program waits for
 * keys. The builder calls append and return the object, so they chain.
 */
#include "console/script.h"

ScriptedKeys& ScriptedKeys::Type(std::string_view characters) {
  for (char c : characters) Char(static_cast<std::uint8_t>(c));
  return *this;
}

ScriptedKeys& ScriptedKeys::Char(std::uint8_t code) {
  steps_.emplace_back(Key{Key::Kind::Character, code});
  return *this;
}

ScriptedKeys& ScriptedKeys::Extended(std::uint8_t scan_code) {
  steps_.emplace_back(Key{Key::Kind::Extended, scan_code});
  return *this;
}

ScriptedKeys& ScriptedKeys::Alt(std::uint8_t scan_code, std::uint8_t character) {
  steps_.emplace_back(Key{Key::Kind::Extended, scan_code, character});
  return *this;
}

ScriptedKeys& ScriptedKeys::Break() {
  steps_.emplace_back(Key{Key::Kind::Break, character::kBreak});
  return *this;
}

ScriptedKeys& ScriptedKeys::Then(std::function<void()> check) {
  steps_.emplace_back(std::move(check));
  return *this;
}

Key ScriptedKeys::WaitForKey(const Screen& /*screen*/) {
  while (!steps_.empty()) {
    // The step leaves the queue before it runs, so a check that calls KeysLeft or adds steps sees
    // only what is still to come.
    auto step = std::move(steps_.front());
    steps_.pop_front();
    if (auto* key = std::get_if<Key>(&step)) return *key;
    std::get<std::function<void()>>(step)();
  }
  // Checks queued after the last key have run by now.
  throw KeysExhausted{};
}

int ScriptedKeys::KeysLeft() const {
  int count = 0;
  // Checks don't count: Type("ab").Then(f) gives 2.
  for (const auto& step : steps_) count += std::holds_alternative<Key>(step) ? 1 : 0;
  return count;
}
