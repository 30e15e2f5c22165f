#include "terminal/frame.h"

#include <string_view>
#include <vector>

#include "format/cp437.h"
#include "format/utf8.h"
#include "terminal/palette.h"

namespace {

// Runs of one cell at least this long go out as the cell and a repeat, or
// as an erase for blanks, rather than cell by cell.
constexpr int kShortestRepeat = 6;
constexpr int kShortestErase = 10;
// Unchanged cells up to this many are written again rather than moved over.
constexpr int kLongestBridge = 4;

bool SameCell(Cell a, Cell b) { return a.glyph == b.glyph && a.attribute == b.attribute; }

bool IsBlank(std::uint8_t glyph) { return glyph == ' ' || glyph == 0 || glyph == 255; }

// The parameters of an SGR sequence: "38;5;34" of ESC [ 38;5;34 m.
std::string_view SgrParameters(std::string_view sequence) {
  return sequence.substr(2, sequence.size() - 3);
}

// The words of text in lines of at most width characters.
std::vector<std::string> WrapWords(std::string_view text, int width) {
  std::vector<std::string> lines(1);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    std::string& line = lines.back();
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.emplace_back(word);
    } else {
      if (!line.empty()) line += ' ';
      line.append(word);
    }
    at = end + 1;
  }
  return lines;
}

}  // namespace

void FrameWriter::Invalidate() {
  stale_ = true;
  // The terminal may have been given back meanwhile, its attributes reset.
  pen_.reset();
  cursor_.reset();
  shape_.reset();
  line_drawing_ = false;
}

FrameWriter::Pen FrameWriter::PenOf(std::uint8_t attribute) const {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  Pen pen;
  pen.blink = (attribute & 0x80) != 0;
  switch (profile_.depth) {
    case ColourDepth::Monochrome: {
      MonochromeLook look = MonochromeBackground(background);
      pen.bold = foreground >= 8;
      pen.reverse = look.reverse;
      pen.underline = look.underline;
      return pen;
    }
    case ColourDepth::Eight:
      pen.bold = foreground >= 8;  // eight colours: bold brightens
      foreground &= 7;
      break;
    default: break;
  }
  pen.foreground = foreground;
  pen.background = background;
  return pen;
}

void FrameWriter::SetPen(const Pen& pen) {
  if (pen_ == pen) return;
  if (profile_.ansi_attributes && pen_) {
    SetPenBySgr(pen);
  } else {
    SetPenByReset(pen);
  }
  pen_ = pen;
}

// One ESC [ ... m with each change: an attribute on or off, a new colour.
void FrameWriter::SetPenBySgr(const Pen& pen) {
  std::string parameters;
  auto add = [&parameters](std::string_view parameter) {
    if (!parameters.empty()) parameters += ';';
    parameters += parameter;
  };
  auto flag = [&add](bool was, bool is, const char* on, const char* off) {
    if (was != is) add(is ? on : off);
  };
  flag(pen_->bold, pen.bold, "1", "22");
  flag(pen_->blink, pen.blink, "5", "25");
  flag(pen_->reverse, pen.reverse, "7", "27");
  flag(pen_->underline, pen.underline, "4", "24");
  if (pen.foreground != pen_->foreground)
    add(SgrParameters(profile_.foregrounds[static_cast<std::size_t>(pen.foreground)]));
  if (pen.background != pen_->background)
    add(SgrParameters(profile_.backgrounds[static_cast<std::size_t>(pen.background)]));
  out_.append("\x1b[").append(parameters).append("m");
}

// terminfo has no sequence that turns one attribute off: every attribute
// goes off, then those wanted come on with the colours.
void FrameWriter::SetPenByReset(const Pen& pen) {
  bool turns_off = !pen_ || (pen_->bold && !pen.bold) || (pen_->blink && !pen.blink) ||
                   (pen_->reverse && !pen.reverse) || (pen_->underline && !pen.underline);
  Pen from = pen_.value_or(Pen{});
  if (turns_off) {
    out_ += profile_.normal;
    line_drawing_ = false;  // sgr0 often leaves the line-drawing set too
    from = Pen{false, false, false, false, -2, -2};
  }
  if (pen.bold && !from.bold) out_ += profile_.bold;
  if (pen.blink && !from.blink) out_ += profile_.blink;
  if (pen.reverse && !from.reverse) out_ += profile_.reverse;
  if (pen.underline && !from.underline) out_ += profile_.underline;
  if (pen.foreground >= 0 && pen.foreground != from.foreground)
    out_ += profile_.foregrounds[static_cast<std::size_t>(pen.foreground)];
  if (pen.background >= 0 && pen.background != from.background)
    out_ += profile_.backgrounds[static_cast<std::size_t>(pen.background)];
}

void FrameWriter::MoveTo(Position position) {
  if (cursor_ == position) return;
  out_ += profile_.move_to(position.y - 1, position.x - 1);
  cursor_ = position;
}

// Moves on to a changed cell a little way ahead on the cursor's row by
// writing the unchanged cells between, where that is shorter than a move.
void FrameWriter::MoveAlong(const Screen& screen, Position position) {
  if (!cursor_ || !pen_ || cursor_->y != position.y || cursor_->x > position.x ||
      position.x - cursor_->x > kLongestBridge)
    return MoveTo(position);
  std::string bridge;
  for (int column = cursor_->x; column < position.x; ++column) {
    Cell cell = screen.At(column, position.y);
    GlyphBytes bytes = BytesOf(cell.glyph);
    if (PenOf(cell.attribute) != *pen_ || bytes.line_drawing != line_drawing_)
      return MoveTo(position);
    bridge += bytes.text;
  }
  out_ += bridge;
  cursor_ = position;
}

// The bytes that draw a glyph, and whether they are in the line-drawing set.
FrameWriter::GlyphBytes FrameWriter::BytesOf(std::uint8_t glyph) const {
  GlyphBytes bytes;
  if (profile_.unicode) {
    AppendUtf8(bytes.text, Cp437Glyph(glyph));
    return bytes;
  }
  char name = Cp437LineDrawingName(glyph);
  char drawn = name ? profile_.line_drawing[static_cast<std::size_t>(name)] : 0;
  bytes.line_drawing = drawn != 0;
  bytes.text = drawn ? drawn : Cp437AsciiForm(glyph);
  return bytes;
}

// The glyph count times: where it is one byte and the terminal can repeat,
// once and a repeat.
void FrameWriter::WriteGlyph(std::uint8_t glyph, int count) {
  GlyphBytes bytes = BytesOf(glyph);
  if (bytes.line_drawing != line_drawing_) {
    out_ += bytes.line_drawing ? profile_.line_drawing_on : profile_.line_drawing_off;
    line_drawing_ = bytes.line_drawing;
  }
  if (count >= kShortestRepeat && bytes.text.size() == 1 && profile_.repeat) {
    out_ += profile_.repeat(bytes.text[0], count);
    return;
  }
  for (int done = 0; done < count; ++done) out_ += bytes.text;
}

// Whether the terminal shows a and b alike: the same cell, or a space on the
// same background, where the foreground and blinking cannot show (the status
// line cleared in another colour).
bool FrameWriter::LooksSame(Cell a, Cell b) const {
  if (SameCell(a, b)) return true;
  if (a.glyph != ' ' || b.glyph != ' ') return false;
  Pen shown = PenOf(b.attribute);
  Pen wanted = PenOf(a.attribute);
  shown.foreground = wanted.foreground;
  shown.blink = wanted.blink;
  return shown == wanted;
}

// How many cells from position on show the same as it and need drawing, to
// the row's end. A cell the terminal shows already ends the run: going on
// over it would cost a byte a cell where the terminal has no repeat, and
// MoveAlong writes the few before a next change anyway.
int FrameWriter::RunLength(const Screen& screen, Position position) const {
  Cell first = screen.At(position.x, position.y);
  int run = 1;
  for (int column = position.x + 1; column <= kScreenColumns; ++column, ++run) {
    Cell cell = screen.At(column, position.y);
    if (!SameCell(cell, first) || (!stale_ && LooksSame(cell, shown_.At(column, position.y))))
      break;
  }
  return run;
}

// Draws run cells alike from position on.
void FrameWriter::Draw(const Screen& screen, Position position, int run) {
  Cell cell = screen.At(position.x, position.y);
  MoveAlong(screen, position);
  SetPen(PenOf(cell.attribute));
  int end = position.x + run;  // the column after the run
  bool can_repeat = profile_.repeat && BytesOf(cell.glyph).text.size() == 1;
  if (!can_repeat && run >= kShortestErase && IsBlank(cell.glyph) && profile_.erase_cells &&
      !pen_->reverse && !pen_->underline) {
    out_ += profile_.erase_cells(run);  // the cursor stays where it is
    if (end <= kScreenColumns) MoveTo({end, position.y});
    return;
  }
  WriteGlyph(cell.glyph, run);
  // After the last column the cursor waits to wrap; where it is then depends
  // on the terminal.
  cursor_ = end <= kScreenColumns ? std::optional(Position{end, position.y}) : std::nullopt;
}

void FrameWriter::SetShape(CursorShape shape) {
  if (shape_ == shape) return;
  shape_ = shape;
  switch (shape) {
    case CursorShape::Block: out_ += profile_.cursor.block; break;
    case CursorShape::Underline: out_ += profile_.cursor.underline; break;
    case CursorShape::Hidden: out_ += profile_.cursor.hidden; break;
  }
}

std::string FrameWriter::Frame(const Screen& screen) {
  out_.clear();
  if (stale_) {
    SetPen(PenOf(kStartAttribute));
    out_ += profile_.clear;
    cursor_ = Position{1, 1};
    // Where erasing takes the current background, the cleared terminal shows
    // blank cells of the start attribute, and only the others need drawing.
    if (profile_.background_erase) {
      shown_.cells.fill(Cell{});
      stale_ = false;
    }
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns;) {
      Position position{column, row};
      Cell cell = screen.At(column, row);
      if (!stale_ && LooksSame(cell, shown_.At(column, row))) {
        ++column;
        continue;
      }
      int run = RunLength(screen, position);
      // Writing the last cell of all scrolls a terminal that wraps at once.
      if (row == kScreenRows && column + run > kScreenColumns && !profile_.last_cell_safe) --run;
      if (run > 0) Draw(screen, position, run);
      column += run > 0 ? run : 1;
    }
  }
  shown_ = screen;
  stale_ = false;
  MoveTo({screen.column, screen.row});
  SetShape(screen.shape);
  if (screen.bells > bells_rung_) out_ += profile_.bell;
  bells_rung_ = screen.bells;
  return std::move(out_);
}

std::string FrameWriter::SizeNotice(int rows, int columns) {
  out_.clear();
  Invalidate();
  out_ += profile_.normal + profile_.clear;
  const std::string paragraphs[] = {"olmedit needs 80 x 25; this terminal is " +
                                        std::to_string(columns) + " x " + std::to_string(rows) +
                                        ":",
                                    "make it 80 x 25 or larger, or press Ctrl-C to quit."};
  int row = 0;
  for (const std::string& paragraph : paragraphs) {
    for (const std::string& line : WrapWords(paragraph, columns)) {
      if (row < rows) out_ += profile_.move_to(row++, 0) + line;
    }
  }
  cursor_.reset();
  SetShape(CursorShape::Hidden);
  return std::move(out_);
}
