// The names of the script files that hotspots and maps name: DOS file
// names, plain names of files in the world's directory.
#pragma once

#include <string>
#include <string_view>

enum class ScriptNameFault {
  None,
  Empty,          // no name at all
  PathSeparator,  // a / \ or : that would reach another directory or drive
  ParentOrDot,    // .. anywhere, or a name of dots only
  ControlByte,    // a byte below 32, or 127
};
ScriptNameFault FaultOfScriptName(std::string_view name);
// "holds a path separator"; empty for None.
std::string_view ScriptNameFaultText(ScriptNameFault fault);
