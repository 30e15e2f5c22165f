// Key scripts written as text, for tables of cases: every byte is typed as
// itself, and a name in angle brackets is one key: <Enter>, <Esc>, <BS>,
// <Tab>, <Left>, <Right>, <Up>, <Down>, <Home>, <Ins>, <Del>, <F1>, or a
// character code such as <126>, or <60> for "<" itself.
#pragma once

#include <string_view>

#include "console/script.h"

ScriptedKeys& PressKeys(ScriptedKeys& keys, std::string_view notation);
