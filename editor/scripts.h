// Opening the world's script files in the author's text editor: Z in the
// map editor, F4 in the hotspot and screen info dialogs.
#pragma once

#include <functional>
#include <string>

#include "editor/workspace.h"
#include "view/window.h"

// The dialogs' key for the script file: F4, which no field uses (a field
// takes it only as a first key that empties it).
constexpr std::uint8_t kOpenScriptScanCode = 62;

// What opening a script has to say on row 22 when it is done.
using Told = std::function<void(const std::string& coded_note)>;

// Opens the script file name, in the world's directory, in $VISUAL, else
// $EDITOR, else sensible-editor or vi, with the terminal given back until
// the editor ends. A name that is no plain DOS file name of the directory
// is refused; a file that is not there is made, empty, only after a yes or
// no question. The screen is as it was before, then told says how it went.
void OpenScriptFile(WindowStack& windows, const std::string& name, Told told);

// Z: the script file of the hotspot on the map cursor's cell when it runs a
// script, else the map's random script file.
void OpenScriptHere(WindowStack& windows, Workspace& work, Told told);
