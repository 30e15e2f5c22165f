// Turns the bytes a terminal sends into PC keys: characters by their code
// page 437 byte, and cursor, editing, function and Alt keys by scan code;
// and its mouse reports into mouse events.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

class KeyDecoder {
 public:
  // Adds bytes read from the terminal.
  void Feed(std::string_view bytes);

  // The next whole key, if the bytes hold one. input_idle says that no more
  // bytes came within the escape delay: a lone Escape is then the Escape key,
  // and a sequence cut short is settled or dropped.
  std::optional<Key> Next(bool input_idle);
  // The same, with the characters that code page 437 lacks, which Next
  // drops, given as UncodedCharacter in their place among the keys, and the
  // mouse reports as MouseEvent. A report that is broken, cut short, off
  // the 80 by 25 screen or in the X10 form gives nothing and leaves the keys
  // around it.
  std::optional<Event> NextInput(bool input_idle);

  // The next input if it is a key, taken as Next takes it while more bytes
  // may come; nothing when the next is a mouse report or a character that
  // code page 437 lacks, which stay for NextInput, in their order.
  std::optional<Key> NextKeyAhead();
  // True when the next whole input is a mouse report or such a character.
  bool OtherInputFirst() const;

  // After Next has found no key: true when the bytes held so far may be the
  // start of a longer sequence, so the caller waits the escape delay.
  bool HasIncomplete() const { return !pending_.empty(); }

 private:
  std::string pending_;  // bytes fed and not yet turned into keys
};

// The answers to the take-over's questions, taken out of the bytes read
// while it waits for them: the cursor style of a DECRQSS answer (ESC P 1 $ r
// 4 SP q ESC \\), and whether the device attributes (ESC [ ? ... c), asked
// last, have come. What is left of bytes is keys, or answers not yet whole.
struct StartAnswers {
  std::optional<int> cursor_style;
  bool attributes = false;
};
void TakeOutStartAnswers(std::string& bytes, StartAnswers& answers);
