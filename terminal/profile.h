// What a terminal can do and the bytes that make it do it, read once from
// its terminfo entry and the environment, so that drawing never asks again.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// How many colours the terminal shows: none, the 8 ANSI colours (bold
// brightens), 16, the 256 of xterm's palette, or any colour by its RGB value.
enum class ColourDepth { Monochrome, Eight, Sixteen, Full, Direct };

// The bytes that set each cursor shape, and those that give the terminal its
// own cursor back at the end.
struct CursorShapes {
  std::string block;
  std::string underline;
  std::string hidden;
  std::string restore;
};

struct TerminalProfile {
  ColourDepth depth = ColourDepth::Monochrome;
  bool unicode = true;            // the locale's character set is UTF-8
  bool ansi_attributes = false;   // attributes and colours are ECMA-48 SGR, so
                                  // changes combine into one sequence
  bool last_cell_safe = false;    // writing row 25, column 80 does not scroll
  bool background_erase = false;  // erased cells take the current background (bce)

  std::string start;           // what the take-over sends: alternate screen, modes
  std::string finish;          // what the give-back sends, the reverse of start
  std::string clear;           // the whole screen blank, cursor home
  std::string clear_line_end;  // from the cursor to the end of its row blank
  std::string bell;

  // Attributes: each is the full sequence; normal turns every one off.
  std::string normal, bold, blink, reverse, underline;
  // The sequences of the PC colours: 16 foregrounds, 8 backgrounds. Empty
  // on a monochrome terminal.
  std::array<std::string, 16> foregrounds;
  std::array<std::string, 8> backgrounds;

  CursorShapes cursor;

  // The line-drawing set: the sequences around its characters and, for each
  // of terminfo's line-drawing names ('q' a horizontal line, 'x' a vertical
  // one, ...), the byte the terminal draws it with; 0 where it has none.
  std::string line_drawing_on, line_drawing_off;
  std::array<char, 128> line_drawing = {};

  std::function<std::string(int row, int column)> move_to;  // from 0, 0
  std::function<std::string(int count)> erase_cells;        // ech, or none
  std::function<std::string(char byte, int count)> repeat;  // rep, or none
};

// The profile of the terminal whose terminfo entry is loaded, given the
// values of TERM, COLORTERM and TMUX and whether the locale is UTF-8.
struct TerminalEnvironment {
  std::string_view term;
  std::string_view colour_term;
  bool in_tmux = false;
  bool unicode = true;
  bool mouse = false;  // the mouse wanted: reported where the terminal can
};
// cursor_style: the cursor style (DECSCUSR's number) the terminal said it
// had, which the give-back sets again; without one, its default (0).
TerminalProfile ReadTerminalProfile(const TerminalEnvironment& environment,
                                    std::optional<int> cursor_style = std::nullopt);

// Whether the cursor's shape is set with the cursor-style sequence, so that
// the terminal's own style is worth asking for before the take-over.
bool SetsCursorStyle(const TerminalEnvironment& environment);
