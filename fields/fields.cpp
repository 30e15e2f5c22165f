#include "fields/fields.h"

namespace {
FieldSettings settings;
}

FieldSettings& TheFieldSettings() { return settings; }

CharSet TextFieldChars() {
  CharSet set;
  for (int byte = 32; byte <= 125; ++byte) set.set(static_cast<std::size_t>(byte));
  return set;
}

CharSet NumberFieldChars() {
  CharSet set;
  set.set(' ');
  set.set('-');
  for (int digit = '0'; digit <= '9'; ++digit) set.set(static_cast<std::size_t>(digit));
  return set;
}

void InitFieldInput() {
  settings.highlight = true;
  settings.upper_case = false;
  settings.allowed = TextFieldChars();
}
