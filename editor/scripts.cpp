// Script files: the name checked as a DOS file name of the world's
// directory, a missing file made after a question, and the author's text
// editor run on it with the terminal given back.
#include "editor/scripts.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/programs.h"
#include "editor/walk.h"
#include "files/files.h"
#include "format/script_names.h"
#include "view/boxes.h"

namespace {

constexpr std::string_view kMakeTitle = "A new script file";

// A name as row 22 may show it: its control bytes would act on the console.
std::string Shown(std::string name) {
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return name;
}

// The first of $VISUAL and $EDITOR that is set, as a shell command that
// takes the file as its argument; else sensible-editor, or vi without it.
OutsideProgram TextEditorOn(const std::string& name) {
  // A name that begins with - would be taken for an option.
  const std::string argument = name.front() == '-' ? "./" + name : name;
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* command = std::getenv(variable);
    if (command != nullptr && *command != '\0') {
      return {{"/bin/sh", "-c", std::string(command) + " \"$@\"", command, argument}, {}};
    }
  }
  return {{"/bin/sh", "-c",
           "if command -v sensible-editor >/dev/null 2>&1; then exec sensible-editor \"$@\"; "
           "else exec vi \"$@\"; fi",
           "sh", argument},
          {}};
}

std::string EditedText(const std::string& name, const ProgramEnd& end) {
  if (end.kind == ProgramEnd::Kind::Exited && end.number == 0) return "`7Edited " + Shown(name);
  std::string text = "`4The text editor on " + Shown(name) + " " + ProgramEndText(end);
  if (end.kind == ProgramEnd::Kind::Exited && end.number == 127) text += " (not found)";
  return text;
}

void Edit(const std::string& name, const Told& told) {
  told(EditedText(name, RunProgramOutside(TextEditorOn(name))));
}

}  // namespace

void OpenScriptFile(WindowStack& windows, const std::string& name, Told told) {
  const ScriptNameFault fault = FaultOfScriptName(name);
  if (fault == ScriptNameFault::Empty) {
    told("`7No script file is named here");
    return;
  }
  if (fault != ScriptNameFault::None) {
    told("`4" + Shown(name) + " is no DOS file name: it " +
         std::string(ScriptNameFaultText(fault)));
    return;
  }
  switch (StateOfNamedFile(name)) {
    case NamedFileState::Regular: Edit(name, told); return;
    case NamedFileState::Other:
      told("`4" + Shown(name) + " is not a regular file: a directory, a device or a broken link");
      return;
    case NamedFileState::Missing: break;
  }
  const Screen before = TheScreen();
  windows.Open<YesNoBox>(windows, kMakeTitle, Shown(name) + " is not here. Make it?",
                         [before, name, told = std::move(told)](bool yes) {
                           RestoreScreen(before);
                           if (!yes) {
                             told("`7" + Shown(name) + " is not made");
                             return;
                           }
                           if (const int error = MakeEmptyFile(name); error != 0) {
                             told("`4Cannot make " + Shown(name) + ": " + std::strerror(error));
                             return;
                           }
                           Edit(name, told);
                         });
}

void OpenScriptHere(WindowStack& windows, Workspace& work, Told told) {
  const MapRecord& map = work.LoadMap();
  const Hotspot* hotspot = HotspotOnCell(map, work.map_cursor.x, work.map_cursor.y);
  const bool runs_script = hotspot != nullptr && hotspot->destination_map == 0 &&
                           hotspot->destination_x == 0 && hotspot->destination_y == 0;
  const std::string name = runs_script ? hotspot->script_file.Text() : map.script_file.Text();
  OpenScriptFile(windows, name, std::move(told));
}
