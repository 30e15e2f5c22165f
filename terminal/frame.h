// Turns the screen model into the bytes that bring a terminal from what it
// shows to the model: only the cells that changed, an attribute only where it
// changes, the cursor and its shape, all in one string to send at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"
#include "format/position.h"
#include "terminal/profile.h"

class FrameWriter {
 public:
  explicit FrameWriter(TerminalProfile profile) : profile_(std::move(profile)) {}

  const TerminalProfile& Profile() const { return profile_; }

  // The bytes that make the terminal show screen.
  std::string Frame(const Screen& screen);

  // The bytes of a notice for a terminal too small for the screen, of rows
  // by columns: what it needs and how to leave. The next frame redraws all.
  std::string SizeNotice(int rows, int columns);

  // The terminal's contents are unknown (after a resize or a stop): the next
  // frame clears it and draws every cell.
  void Invalidate();

 private:
  struct Pen {
    bool bold = false, blink = false, reverse = false, underline = false;
    int foreground = -1, background = -1;  // PC colours; -1 for none (monochrome)
    bool operator==(const Pen&) const = default;
  };

  Pen PenOf(std::uint8_t attribute) const;
  void SetPen(const Pen& pen);
  void SetPenBySgr(const Pen& pen);
  void SetPenByReset(const Pen& pen);
  void MoveTo(Position position);
  void MoveAlong(const Screen& screen, Position position);
  void Draw(const Screen& screen, Position position, int run);
  bool LooksSame(Cell a, Cell b) const;
  int RunLength(const Screen& screen, Position position) const;
  struct GlyphBytes {
    std::string text;
    bool line_drawing = false;  // text is in the line-drawing set
  };
  GlyphBytes BytesOf(std::uint8_t glyph) const;
  void WriteGlyph(std::uint8_t glyph, int count);
  void SetShape(CursorShape shape);

  TerminalProfile profile_;
  std::string out_;                   // the frame being built
  Screen shown_;                      // what the terminal shows, when known
  bool stale_ = true;                 // the terminal's contents are unknown
  std::optional<Pen> pen_;            // the terminal's attributes, when known
  std::optional<Position> cursor_;    // the terminal's cursor, when known
  std::optional<CursorShape> shape_;  // the shape last set
  bool line_drawing_ = false;         // the line-drawing set is on
  int bells_rung_ = 0;                // the model's bell count last seen
};
