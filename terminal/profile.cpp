#include "terminal/profile.h"

#include <curses.h>

#include <cstdint>
#include <string>

#include "terminal/palette.h"

namespace {

/*** Capabilities ***/

// A terminfo string capability, or null when the terminal has none.
const char* StringCapability(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

bool FlagCapability(const char* name) { return tigetflag(name) > 0; }

// A capability without its padding ("$<5>"): delays that no terminal since
// the hardware ones needs.
std::string WithoutPadding(const char* capability) {
  std::string text = capability ? capability : "";
  for (std::size_t start; (start = text.find("$<")) != std::string::npos;) {
    std::size_t end = text.find('>', start);
    if (end == std::string::npos) break;
    text.erase(start, end - start + 1);
  }
  return text;
}

std::string Plain(const char* name) { return WithoutPadding(StringCapability(name)); }

// A capability with its parameters filled in; empty when the terminal lacks it.
template <typename... Numbers>
std::string Filled(const char* capability, Numbers... numbers) {
  if (!capability) return "";
  const char* filled = tiparm(capability, static_cast<int>(numbers)...);
  return WithoutPadding(filled);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

/*** Colours ***/

bool DirectColourNamed(std::string_view colour_term) {
  return colour_term == "truecolor" || colour_term == "24bit";
}

ColourDepth FindColourDepth(const TerminalEnvironment& environment) {
  int colours = tigetnum("colors");
  if (!StringCapability("setaf") || !StringCapability("setab") || colours < 8)
    return ColourDepth::Monochrome;
  if (colours >= (1 << 24) || FlagCapability("RGB") || DirectColourNamed(environment.colour_term))
    return ColourDepth::Direct;
  if (colours >= 256) return ColourDepth::Full;
  if (colours >= 16) return ColourDepth::Sixteen;
  return ColourDepth::Eight;
}

// The PC's own colour values, for terminals that take any colour.
std::string DirectColour(int layer, int pc_colour) {
  std::uint32_t rgb = kVgaColours[static_cast<std::size_t>(pc_colour)];
  return "\x1b[" + std::to_string(layer) + ";2;" + std::to_string((rgb >> 16) & 0xFF) + ";" +
         std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF) + "m";
}

// The terminal's colour number that shows a PC colour.
int TerminalColour(ColourDepth depth, int pc_colour) {
  switch (depth) {
    case ColourDepth::Full:
      return NearestXterm256Colour(kVgaColours[static_cast<std::size_t>(pc_colour)]);
    case ColourDepth::Sixteen: return PcToAnsiColour(pc_colour);
    default: return PcToAnsiColour(pc_colour & 7);  // eight colours: bold brightens
  }
}

void FillColours(TerminalProfile& profile) {
  const char* set_foreground = StringCapability("setaf");
  const char* set_background = StringCapability("setab");
  for (int colour = 0; colour < 16; ++colour) {
    std::string foreground, background;
    if (profile.depth == ColourDepth::Direct) {
      foreground = DirectColour(38, colour);
      background = DirectColour(48, colour);
    } else if (profile.depth != ColourDepth::Monochrome) {
      foreground = Filled(set_foreground, TerminalColour(profile.depth, colour));
      background = Filled(set_background, TerminalColour(profile.depth, colour));
    }
    profile.foregrounds[static_cast<std::size_t>(colour)] = foreground;
    if (colour < 8) profile.backgrounds[static_cast<std::size_t>(colour)] = background;
  }
}

/*** Attributes ***/

// "ESC [ digits and semicolons m": a select-graphic-rendition sequence.
bool IsSgr(std::string_view sequence) {
  if (sequence.size() < 3 || !StartsWith(sequence, "\x1b[") || sequence.back() != 'm') return false;
  for (char byte : sequence.substr(2, sequence.size() - 3)) {
    if ((byte < '0' || byte > '9') && byte != ';') return false;
  }
  return true;
}

// A colour terminal whose attributes and colours are the ECMA-48 ones also
// takes their resets (22, 24, 25, 27), so one sequence can carry any change.
bool SpeaksAnsiAttributes(const TerminalProfile& profile) {
  if (profile.depth == ColourDepth::Monochrome) return false;
  if (profile.bold != "\x1b[1m" || profile.blink != "\x1b[5m" || profile.reverse != "\x1b[7m")
    return false;
  for (const std::string& colour : profile.foregrounds)
    if (!IsSgr(colour)) return false;
  for (const std::string& colour : profile.backgrounds)
    if (!IsSgr(colour)) return false;
  return true;
}

/*** Cursor shapes ***/

// Terminals that take the cursor-style sequence (DECSCUSR, ESC [ n SP q)
// though their terminfo entries may not say so. Under tmux, which passes it
// on to the terminal outside, TERM may also be screen.
bool KnownToTakeCursorStyle(const TerminalEnvironment& environment) {
  constexpr std::string_view kFamilies[] = {"xterm", "rxvt",  "kitty",   "st-",    "alacritty",
                                            "foot",  "tmux",  "wezterm", "mlterm", "contour",
                                            "vte",   "gnome", "konsole", "iterm"};
  for (std::string_view family : kFamilies)
    if (StartsWith(environment.term, family)) return true;
  if (environment.term == "st") return true;
  return environment.in_tmux && StartsWith(environment.term, "screen");
}

CursorShapes FindCursorShapes(const TerminalEnvironment& environment,
                              std::optional<int> cursor_style) {
  std::string visible = Plain("cnorm");
  std::string hidden = Plain("civis");
  const char* style = StringCapability("Ss");
  if (style || KnownToTakeCursorStyle(environment)) {
    // xterm's kin all show and hide the cursor with DECTCEM, though some
    // entries (xterm-mono) do not say so.
    if (hidden.empty()) hidden = "\x1b[?25l";
    if (visible.empty()) visible = "\x1b[?25h";
    auto with_style = [style](int number) {
      return style ? Filled(style, number) : "\x1b[" + std::to_string(number) + " q";
    };
    // 2 steady block, 4 steady underline; at the end 0, the terminal's
    // default, or the style it said it had, after cnorm, whose ?12l (in
    // xterm's entries) would stop a blinking one.
    const std::string restore =
        cursor_style ? visible + with_style(*cursor_style) : with_style(0) + visible;
    return {visible + with_style(2), visible + with_style(4), hidden, restore};
  }
  if (StartsWith(environment.term, "linux")) {
    // The Linux console's cursor sizes: ESC [ ? 6 c full block, 2 underline.
    return {"\x1b[?25h\x1b[?6c", "\x1b[?25h\x1b[?2c", hidden, visible};
  }
  // Nothing but visibility: the very visible cursor is the nearest to a block.
  return {visible + Plain("cvvis"), visible, hidden, visible};
}

/*** Line drawing ***/

void FillLineDrawing(TerminalProfile& profile) {
  std::string pairs = Plain("acsc");
  profile.line_drawing_on = Plain("smacs");
  profile.line_drawing_off = Plain("rmacs");
  if (profile.line_drawing_on.empty() || profile.line_drawing_off.empty()) return;
  for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
    auto name = static_cast<unsigned char>(pairs[at]);
    if (name < profile.line_drawing.size()) profile.line_drawing[name] = pairs[at + 1];
  }
}

/*** Taking over and giving back ***/

// xterm sends Alt and a key as the key's byte with the eighth bit set unless
// told to send Escape first (its meta-sends-escape mode, 1036): the mode is
// saved and set at start and restored at the end.
bool IsXterm(const TerminalEnvironment& environment) {
  return StartsWith(environment.term, "xterm");
}

// Terminals that report clicks and drags with SGR coordinates (modes 1000,
// 1002 and 1006), by the family TERM names (screen for GNU screen, and for
// tmux as it is often set up). The Linux console and the others keep their
// own use of the mouse.
bool KnownToReportMouse(const TerminalEnvironment& environment) {
  constexpr std::string_view kFamilies[] = {
      "xterm",   "rxvt-unicode", "kitty",   "st-", "alacritty", "foot",    "tmux", "screen",
      "wezterm", "mlterm",       "contour", "vte", "gnome",     "konsole", "iterm"};
  for (std::string_view family : kFamilies)
    if (StartsWith(environment.term, family)) return true;
  return environment.term == "st";
}

// Button presses and releases, drags, and the SGR form of the reports; off
// in the reverse order.
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

void FillStartAndFinish(TerminalProfile& profile, const TerminalEnvironment& environment) {
  profile.start = Plain("smcup") + Plain("enacs");
  profile.finish =
      profile.normal + profile.line_drawing_off + profile.cursor.restore + Plain("rmcup");
  if (IsXterm(environment)) {
    profile.start += "\x1b[?1036s\x1b[?1036h";
    profile.finish += "\x1b[?1036r";
  }
  if (environment.mouse && KnownToReportMouse(environment)) {
    profile.start += kMouseOn;
    profile.finish += kMouseOff;
  }
}

}  // namespace

bool SetsCursorStyle(const TerminalEnvironment& environment) {
  return StringCapability("Ss") || KnownToTakeCursorStyle(environment);
}

TerminalProfile ReadTerminalProfile(const TerminalEnvironment& environment,
                                    std::optional<int> cursor_style) {
  TerminalProfile profile;
  profile.unicode = environment.unicode;
  profile.depth = FindColourDepth(environment);
  profile.normal = Plain("sgr0");
  profile.bold = Plain("bold");
  profile.blink = Plain("blink");
  profile.reverse = Plain("rev");
  profile.underline = Plain("smul");
  FillColours(profile);
  profile.ansi_attributes = SpeaksAnsiAttributes(profile);
  profile.last_cell_safe = !FlagCapability("am") || FlagCapability("xenl");
  profile.background_erase = FlagCapability("bce");
  profile.clear = Plain("clear");
  profile.clear_line_end = Plain("el");
  profile.bell = Plain("bel");
  profile.cursor = FindCursorShapes(environment, cursor_style);
  FillLineDrawing(profile);
  FillStartAndFinish(profile, environment);

  // The lambdas keep their own copies: the entry may be unloaded later.
  profile.move_to = [move = Plain("cup")](int row, int column) {
    return Filled(move.c_str(), row, column);
  };
  if (std::string erase = Plain("ech"); !erase.empty() && profile.background_erase) {
    profile.erase_cells = [erase](int count) { return Filled(erase.c_str(), count); };
  }
  if (std::string repeat = Plain("rep"); !repeat.empty()) {
    profile.repeat = [repeat](char byte, int count) {
      return Filled(repeat.c_str(), static_cast<unsigned char>(byte), count);
    };
  }
  return profile;
}
