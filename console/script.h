// A front end for tests: events come from a prepared script, and checks can
// run at the moments the program waits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <variant>
#include <vector>

#include "console/console.h"
#include "console/keys.h"

// Thrown when the program waits and the script has no event left.
struct KeysExhausted {};

// Descriptors watched and deadlines set are ignored: the script sends those
// events itself, when the test wants them, unless told to give the watched
// descriptors' changes as the terminal's wait does (WatchDescriptors).
class ScriptedKeys : public FrontEnd {
 public:
  ScriptedKeys& Type(std::string_view characters);  // each byte as a character key
  // The same, typed ahead as a paste is: each key after the first is
  // already waiting when the program is done with the one before, so the
  // program takes it with no wait (the first comes through a wait, as
  // every key of Type does).
  ScriptedKeys& TypeAhead(std::string_view characters);
  ScriptedKeys& Char(std::uint8_t code);
  ScriptedKeys& Extended(std::uint8_t scan_code);  // 0, then the scan code
  // Alt and a character, as a terminal's ESC and the character decode.
  ScriptedKeys& Alt(std::uint8_t scan_code, std::uint8_t character);
  ScriptedKeys& Break();  // Ctrl-C
  ScriptedKeys& Send(const Event& event);
  ScriptedKeys& Mouse(int column, int row, MouseButton button, MouseAction action);
  ScriptedKeys& Resize(int columns, int rows);
  ScriptedKeys& WorldChanged();
  ScriptedKeys& Timer();
  // Runs check when the program next waits, before the next event is given.
  ScriptedKeys& Then(std::function<void()> check);

  Event WaitForEvent(const Screen& screen) override;
  // The next key when it was typed ahead, with no check before it.
  std::optional<Key> TakeWaitingKey() override;
  int KeysLeft() const;  // the keys among the events not yet given
  // Keeps the program for the test to look at; it runs for real (with no
  // terminal to hand over) only after RunPrograms, and otherwise is taken
  // to have exited with status 0, so that random keys start nothing.
  ProgramEnd RunProgramOutside(const OutsideProgram& program) override;
  ScriptedKeys& RunPrograms() {
    run_programs_ = true;
    return *this;
  }
  // From here on a watched descriptor that is readable when the program
  // waits gives WorldFilesChanged first, before the script's next step.
  ScriptedKeys& WatchDescriptors() {
    watch_descriptors_ = true;
    return *this;
  }
  const std::vector<OutsideProgram>& ProgramsRun() const { return programs_run_; }

 private:
  struct Waiting {  // a key typed ahead: there before the program waits
    Key key;
  };
  std::deque<std::variant<Event, std::function<void()>, Waiting>> steps_;
  std::vector<OutsideProgram> programs_run_;
  bool run_programs_ = false;
  bool watch_descriptors_ = false;
};
