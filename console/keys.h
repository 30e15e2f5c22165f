// The PC key codes the program reads, in one table. A key is a character
// code, or an extended key: ReadKeyCode gives 0 and then its scan code.
// Screens compare codes with these names; the terminal's key decoder and
// the test scripts produce them.
#pragma once

#include <cstdint>
#include <string_view>

// Character codes of the control keys.
namespace character {
constexpr std::uint8_t kExtendedPrefix = 0;  // an extended key's scan code follows
constexpr std::uint8_t kBreak = 3;           // Ctrl-C as the terminal sends it
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;  // Ctrl-J, a code of its own, not Enter
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kDelete = 127;  // what most terminals send for Backspace
}  // namespace character

// Scan codes of the extended keys, in the PC's order.
namespace scan {
constexpr std::uint8_t kCtrlAt = 3;  // Ctrl-@: the PC gives 0 and then 3, so a 0 can be typed
constexpr std::uint8_t kAltQ = 16;   // Alt-Q W E R T Y U I O P: 16 to 25
constexpr std::uint8_t kAltA = 30;   // Alt-A S D F G H J K L: 30 to 38
constexpr std::uint8_t kAltZ = 44;   // Alt-Z X C V B N M: 44 to 50
constexpr std::uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63;  // F1 to F10: 59 to 68
constexpr std::uint8_t kF6 = 64, kF10 = 68;
constexpr std::uint8_t kHome = 71, kUp = 72, kPageUp = 73;
constexpr std::uint8_t kLeft = 75, kRight = 77;
constexpr std::uint8_t kEnd = 79, kDown = 80, kPageDown = 81;
constexpr std::uint8_t kInsert = 82, kDelete = 83;
constexpr std::uint8_t kShiftF1 = 84;  // Shift-F1 to Shift-F10: 84 to 93
constexpr std::uint8_t kCtrlF1 = 94;   // Ctrl-F1 to Ctrl-F10: 94 to 103
constexpr std::uint8_t kAltF1 = 104;   // Alt-F1 to Alt-F10: 104 to 113
constexpr std::uint8_t kAltF10 = 113;
constexpr std::uint8_t kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117;
constexpr std::uint8_t kCtrlPageDown = 118, kCtrlHome = 119;
constexpr std::uint8_t kAlt1 = 120;  // Alt-1 to Alt-9: 120 to 128
constexpr std::uint8_t kAlt8 = 127, kAlt9 = 128, kAlt0 = 129;
constexpr std::uint8_t kAltMinus = 130, kAltEquals = 131;
constexpr std::uint8_t kCtrlPageUp = 132;
constexpr std::uint8_t kF11 = 133, kF12 = 134;
constexpr std::uint8_t kShiftF11 = 135, kShiftF12 = 136, kCtrlF11 = 137, kCtrlF12 = 138;
constexpr std::uint8_t kAltF11 = 139, kAltF12 = 140;
constexpr std::uint8_t kCtrlUp = 141, kCtrlDown = 145, kCtrlInsert = 146, kCtrlDelete = 147;
constexpr std::uint8_t kAltHome = 151, kAltUp = 152, kAltPageUp = 153, kAltLeft = 155;
constexpr std::uint8_t kAltRight = 157, kAltEnd = 159, kAltDown = 160, kAltPageDown = 161;
constexpr std::uint8_t kAltInsert = 162, kAltDelete = 163;
}  // namespace scan

// The modifier keys held with a special key.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// A special key's scan codes alone and with Shift, Ctrl or Alt, as the PC's
// keyboard gives them. Shift leaves the cursor and editing keys as they are.
struct ModifiedScanCodes {
  std::uint8_t plain, shift, ctrl, alt;
};
constexpr ModifiedScanCodes kModifiedScanCodes[] = {
    {scan::kF1, 84, 94, 104},  // F1 to F10: Shift 84 to 93, Ctrl 94 to 103, Alt 104 to 113
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},
    {67, 92, 102, 112},
    {scan::kF10, 93, 103, scan::kAltF10},
    {scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11},
    {scan::kF12, scan::kShiftF12, scan::kCtrlF12, scan::kAltF12},
    {scan::kHome, scan::kHome, scan::kCtrlHome, scan::kAltHome},
    {scan::kUp, scan::kUp, scan::kCtrlUp, scan::kAltUp},
    {scan::kPageUp, scan::kPageUp, scan::kCtrlPageUp, scan::kAltPageUp},
    {scan::kLeft, scan::kLeft, scan::kCtrlLeft, scan::kAltLeft},
    {scan::kRight, scan::kRight, scan::kCtrlRight, scan::kAltRight},
    {scan::kEnd, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd},
    {scan::kDown, scan::kDown, scan::kCtrlDown, scan::kAltDown},
    {scan::kPageDown, scan::kPageDown, scan::kCtrlPageDown, scan::kAltPageDown},
    {scan::kInsert, scan::kInsert, scan::kCtrlInsert, scan::kAltInsert},
    {scan::kDelete, scan::kDelete, scan::kCtrlDelete, scan::kAltDelete},
};

// The scan code of the special key plain with modifiers held. With more than
// one, Alt counts before Ctrl and Ctrl before Shift, as on the PC; a key the
// table lacks keeps its code.
constexpr std::uint8_t ModifiedScanCode(std::uint8_t plain, KeyModifiers modifiers) {
  for (const ModifiedScanCodes& codes : kModifiedScanCodes) {
    if (codes.plain != plain) continue;
    if (modifiers.alt) return codes.alt;
    if (modifiers.ctrl) return codes.ctrl;
    return modifiers.shift ? codes.shift : codes.plain;
  }
  return plain;
}

// Alt and a letter: the letters of one keyboard row have consecutive scan codes.
struct AltLetterRow {
  std::string_view letters;
  std::uint8_t first_scan_code;
};
constexpr AltLetterRow kAltLetterRows[] = {
    {"qwertyuiop", scan::kAltQ},
    {"asdfghjkl", scan::kAltA},
    {"zxcvbnm", scan::kAltZ},
};
