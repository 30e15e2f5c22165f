// The escape-sequence interpreter behind the colour-code writer. Only the
// writer (and the tests) call it; the rest of the program writes through
// WriteCoded.
#pragma once

#include <cstdint>
#include <string_view>

// Carries out one complete sequence: the collected bytes from "[" to the
// final byte, without the ESC.
void InterpretSequence(std::string_view sequence);

// Carries out one number of a "J" or "m" sequence.
void ApplyAttributeCode(std::int16_t code);
