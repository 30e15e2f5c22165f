/*
 * Tests a name for one fault after another and gives the first that applies, so the order of the
 * tests decides between several.
 */
#include "format/script_names.h"

#include <algorithm>

ScriptNameFault FaultOfScriptName(std::string_view name) {
  if (name.empty()) return ScriptNameFault::Empty;
  const auto control = [](char c) {
    // Where char is signed, bytes from 128 up would otherwise compare as below 32 and be refused.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
  };
  if (std::any_of(name.begin(), name.end(), control)) return ScriptNameFault::ControlByte;
  if (name.find_first_of("/\\:") != std::string_view::npos) return ScriptNameFault::PathSeparator;
  // Catches a single dot, which the search for two in a row misses.
  const bool dots_only = name.find_first_not_of('.') == std::string_view::npos;
  if (dots_only || name.find("..") != std::string_view::npos) return ScriptNameFault::ParentOrDot;
  return ScriptNameFault::None;
}

std::string_view ScriptNameFaultText(ScriptNameFault fault) {
  switch (fault) {
    case ScriptNameFault::None: return "";
    case ScriptNameFault::Empty: return "is empty";
    case ScriptNameFault::PathSeparator: return "holds a path separator";
    case ScriptNameFault::ParentOrDot: return "holds ..";
    case ScriptNameFault::ControlByte: return "holds a control byte";
  }
  return "";
}
