// Loading a terminal's terminfo entry, which ReadTerminalProfile reads.
#pragma once

// Loads the entry of type (TERM when null) for the terminal on descriptor;
// false when there is none.
bool LoadTerminfo(int descriptor, const char* type = nullptr);
void UnloadTerminfo();
