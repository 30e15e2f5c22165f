#include "terminal/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "format/cp437.h"
#include "terminal/profile.h"
#include "terminal/terminfo.h"

namespace {

// The profile of a terminal type from the system's terminfo database.
TerminalProfile ProfileOf(const char* term, std::string_view colour_term = "", bool unicode = true,
                          bool in_tmux = false) {
  EXPECT_TRUE(LoadTerminfo(1, term)) << "no terminfo entry for " << term;
  TerminalProfile profile = ReadTerminalProfile({term, colour_term, in_tmux, unicode});
  UnloadTerminfo();
  return profile;
}

// A screen of one attribute everywhere, light grey on black unless told.
Screen Filled(std::uint8_t attribute = kStartAttribute) {
  Screen screen;
  screen.cells.fill(Cell{' ', attribute});
  return screen;
}

void Put(Screen& screen, int column, int row, std::string_view text, std::uint8_t attribute) {
  for (char byte : text)
    screen.At(column++, row) = Cell{static_cast<std::uint8_t>(byte), attribute};
}

bool Contains(const std::string& bytes, std::string_view part) {
  return bytes.find(part) != std::string::npos;
}

TEST(FrameWriter, SendsOnlyWhatChangedAndKeepsTheAttributesBetweenFrames) {
  FrameWriter writer(ProfileOf("xterm-256color"));
  Screen screen = Filled();
  Put(screen, 1, 21, "X: 1", 0x02);
  writer.Frame(screen);
  EXPECT_EQ(writer.Frame(screen), "") << "nothing changed, nothing sent";

  Put(screen, 4, 21, "2", 0x02);  // same colours as the last cell drawn
  EXPECT_EQ(writer.Frame(screen), "\x1b[21;4H2\x1b[1;1H");

  Put(screen, 10, 5, "#", 0x1E);  // yellow on blue: both colours in one sequence
  EXPECT_EQ(writer.Frame(screen), "\x1b[5;10H\x1b[38;5;227;48;5;19m#\x1b[1;1H");
}

// A cell put back to look like the rest of its row (the cursor marker leaving
// a grass row) is sent alone, not with the unchanged cells after it: tmux's
// entry has no repeat, so they would go out one by one.
TEST(FrameWriter, AChangedCellLikeTheRestOfItsRowGoesOutAlone) {
  for (const char* term : {"xterm-256color", "tmux-256color"}) {
    FrameWriter writer(ProfileOf(term));
    Screen screen = Filled(0x2A);  // grass: light green on green
    Put(screen, 2, 5, "\x18", 0x2A);
    writer.Frame(screen);
    Put(screen, 2, 5, " ", 0x2A);
    EXPECT_EQ(writer.Frame(screen), "\x1b[5;2H \x1b[1;1H") << term;
  }
}

// A space's foreground and blinking cannot show: spaces cleared in another
// of them (the status line's end) are not sent, those on a new background are.
TEST(FrameWriter, SpacesChangedOnlyInForegroundAreNotSent) {
  FrameWriter writer(ProfileOf("tmux-256color"));
  Screen screen = Filled();
  writer.Frame(screen);
  Put(screen, 41, 21, std::string(40, ' '), 0x8A);  // blinking light green on black
  EXPECT_EQ(writer.Frame(screen), "");
  Put(screen, 41, 21, " ", 0x1A);  // on blue
  EXPECT_EQ(writer.Frame(screen), "\x1b[21;41H\x1b[38;5;83;48;5;19m \x1b[1;1H");
}

// After a stop the terminal was given back with its attributes reset: the
// redraw states every attribute afresh.
TEST(FrameWriter, ARedrawAfterInvalidateStartsFromPlainAttributes) {
  FrameWriter writer(ProfileOf("xterm"));
  Screen screen = Filled(0x0F);  // white on black: bold
  writer.Frame(screen);
  writer.Invalidate();
  std::string frame = writer.Frame(screen);
  EXPECT_EQ(frame.rfind("\x1b(B\x1b[m", 0), 0u) << testing::PrintToString(frame);
  EXPECT_TRUE(Contains(frame, "\x1b[1m")) << "bold again: " << testing::PrintToString(frame);
}

TEST(FrameWriter, EightColoursBrightenWithBoldAndTakeItBackAlone) {
  FrameWriter writer(ProfileOf("xterm"));
  Screen screen = Filled();
  writer.Frame(screen);
  Put(screen, 1, 1, "ab", 0x0F);  // white: bold light grey
  Put(screen, 3, 1, "c", 0x07);
  std::string frame = writer.Frame(screen);
  EXPECT_EQ(frame, "\x1b[1mab\x1b[22mc\x1b[1;1H");
}

TEST(FrameWriter, RepeatsARunOfOneCell) {
  FrameWriter writer(ProfileOf("xterm-256color"));
  writer.Frame(Filled());
  std::string frame = writer.Frame(Filled(0x20));  // every cell green
  EXPECT_TRUE(Contains(frame, "48;5;34m \x1b[79b")) << testing::PrintToString(frame);
  EXPECT_LT(frame.size(), 400u);
}

TEST(FrameWriter, DirectColourTerminalsGetThePcPalette) {
  struct Case {
    const char* term;
    const char* colour_term;
    const char* blue_background;
  };
  const Case cases[] = {
      {"xterm-256color", "truecolor", "48;2;0;0;170"},
      {"xterm-256color", "24bit", "48;2;0;0;170"},
      {"xterm-direct", "", "48;2;0;0;170"},
      {"xterm-256color", "", "48;5;19"},  // the nearest of 256: 0, 0, 175
  };
  for (const Case& test : cases) {
    FrameWriter writer(ProfileOf(test.term, test.colour_term));
    writer.Frame(Filled());
    Screen screen = Filled();
    Put(screen, 1, 2, "x", 0x16);  // brown on blue
    std::string frame = writer.Frame(screen);
    EXPECT_TRUE(Contains(frame, test.blue_background)) << test.term << " " << test.colour_term;
    if (std::string_view(test.colour_term) == "truecolor") {
      EXPECT_TRUE(Contains(frame, "38;2;170;85;0")) << "brown is 170, 85, 0";
    }
  }
}

TEST(FrameWriter, CursorShapesByTerminalFamily) {
  struct Case {
    const char* term;
    bool in_tmux;
    const char* block;
    const char* underline;
    const char* restore;  // sent at the end
  };
  const Case cases[] = {
      {"xterm-256color", false, "\x1b[2 q", "\x1b[4 q", "\x1b[0 q"},
      // No Ss in their entries, but they take the cursor style.
      {"rxvt-unicode-256color", false, "\x1b[2 q", "\x1b[4 q", "\x1b[0 q"},
      {"screen-256color", true, "\x1b[2 q", "\x1b[4 q", "\x1b[0 q"},
      // The Linux console's own cursor sizes.
      {"linux", false, "\x1b[?6c", "\x1b[?2c", "\x1b[?0c"},
      // Only visibility: the very visible cursor stands for the block.
      {"screen", false, "\x1b[34l", "\x1b[34h\x1b[?25h", "\x1b[34h\x1b[?25h"},
  };
  for (const Case& test : cases) {
    TerminalProfile profile = ProfileOf(test.term, "", true, test.in_tmux);
    EXPECT_TRUE(Contains(profile.cursor.block, test.block)) << test.term;
    EXPECT_TRUE(Contains(profile.cursor.underline, test.underline)) << test.term;
    EXPECT_TRUE(Contains(profile.finish, test.restore)) << test.term;
    EXPECT_NE(profile.cursor.block, profile.cursor.underline) << test.term;
    EXPECT_NE(profile.cursor.hidden, profile.cursor.underline) << test.term;
  }
}

// The style the terminal said it had comes back at the end, after cnorm
// (xterm's ?12l would stop a blinking one), where the style sequence is used.
TEST(FrameWriter, TheCursorStyleTheTerminalToldIsGivenBack) {
  struct Case {
    const char* term;
    int style;
    const char* restore;
  };
  const Case cases[] = {
      {"xterm", 4, "\x1b[?12l\x1b[?25h\x1b[4 q"},         // steady underline
      {"xterm-256color", 1, "\x1b[?25h\x1b[1 q"},         // blinking block
      {"rxvt-unicode-256color", 3, "\x1b[?25h\x1b[3 q"},  // no Ss in its entry
  };
  for (const Case& test : cases) {
    ASSERT_TRUE(LoadTerminfo(1, test.term)) << test.term;
    TerminalEnvironment environment{test.term, "", false, true};
    EXPECT_TRUE(SetsCursorStyle(environment)) << test.term;
    TerminalProfile profile = ReadTerminalProfile(environment, test.style);
    UnloadTerminfo();
    EXPECT_TRUE(Contains(profile.finish, test.restore)) << test.term;
    EXPECT_FALSE(Contains(profile.finish, "\x1b[0 q")) << test.term;
  }
  ASSERT_TRUE(LoadTerminfo(1, "vt220"));
  EXPECT_FALSE(SetsCursorStyle({"vt220", "", false, true})) << "no question for a vt220";
  UnloadTerminfo();
}

// xterm-mono's entry has neither civis nor cnorm: xterm's own sequences.
TEST(FrameWriter, XtermsKinHideTheCursorWhereTheirEntryCannot) {
  TerminalProfile mono = ProfileOf("xterm-mono");
  EXPECT_EQ(mono.cursor.hidden, "\x1b[?25l");
  EXPECT_TRUE(Contains(mono.cursor.block, "\x1b[?25h"));
  EXPECT_TRUE(Contains(mono.cursor.underline, "\x1b[?25h"));
  EXPECT_TRUE(Contains(mono.finish, "\x1b[0 q\x1b[?25h"));
  EXPECT_EQ(ProfileOf("vt100").cursor.hidden, "") << "a vt100 is no kin of xterm";
}

TEST(FrameWriter, XtermSendsEscapeForAltWhileTheEditorRuns) {
  TerminalProfile xterm = ProfileOf("xterm-256color");
  EXPECT_TRUE(Contains(xterm.start, "\x1b[?1036s\x1b[?1036h"));
  EXPECT_TRUE(Contains(xterm.finish, "\x1b[?1036r"));
  EXPECT_FALSE(Contains(ProfileOf("rxvt-unicode-256color").start, "1036"));
}

// Clicks, drags and SGR reports on at the start and off at the end, where
// the terminal reports them and the mouse is wanted; elsewhere no byte of it.
TEST(FrameWriter, TheMouseIsReportedWhereTheTerminalCan) {
  constexpr std::string_view kOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
  constexpr std::string_view kOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
  auto profile_of = [](const char* term, bool mouse) {
    EXPECT_TRUE(LoadTerminfo(1, term)) << "no terminfo entry for " << term;
    TerminalProfile profile = ReadTerminalProfile({term, "", false, true, mouse});
    UnloadTerminfo();
    return profile;
  };
  for (const char* term :
       {"xterm-256color", "tmux-256color", "screen", "rxvt-unicode-256color", "st-256color"}) {
    const TerminalProfile profile = profile_of(term, true);
    EXPECT_TRUE(Contains(profile.start, kOn)) << term;
    EXPECT_TRUE(Contains(profile.finish, kOff)) << term;
    EXPECT_FALSE(Contains(profile_of(term, false).start + profile_of(term, false).finish, "?100"))
        << term << " with --no-mouse";
  }
  for (const char* term : {"linux", "vt220"}) {
    const TerminalProfile profile = profile_of(term, true);
    EXPECT_FALSE(Contains(profile.start + profile.finish, "?100")) << term;
  }
}

TEST(FrameWriter, MonochromeBackgroundsStayApart) {
  FrameWriter writer(ProfileOf("vt220"));
  writer.Frame(Filled());
  Screen screen = Filled();
  Put(screen, 1, 1, " ", 0x10);  // an empty world position: blue
  Put(screen, 3, 1, " ", 0x20);  // a position with a map: green
  std::string frame = writer.Frame(screen);
  EXPECT_TRUE(Contains(frame, "\x1b[7m ")) << "blue reversed: " << frame;
  EXPECT_TRUE(Contains(frame, "\x1b[4m ")) << "green underlined: " << frame;
}

TEST(FrameWriter, OutsideUtf8BoxesUseLineDrawingAndNoGlyphIsBlank) {
  FrameWriter writer(ProfileOf("xterm-256color", "", false));
  writer.Frame(Filled());
  Screen screen = Filled();
  Put(screen, 1, 1, "\xDA\xC4\xBF", 0x07);  // ┌─┐
  Put(screen, 1, 2, "\x01\x82\xE3", 0x07);  // ☺ é π
  std::string frame = writer.Frame(screen);
  EXPECT_TRUE(Contains(frame, "\x1b(0lqk")) << testing::PrintToString(frame);
  EXPECT_TRUE(Contains(frame, "\x1b(B@e")) << testing::PrintToString(frame);
  EXPECT_TRUE(Contains(frame, "\x1b(0{")) << "pi is in the set";
  for (int byte = 1; byte < 255; ++byte) {
    if (byte == ' ') continue;
    EXPECT_NE(Cp437AsciiForm(static_cast<std::uint8_t>(byte)), ' ') << byte;
  }
}

TEST(FrameWriter, SizeNoticeSaysHowToLeaveWithinTheWidth) {
  FrameWriter writer(ProfileOf("xterm-256color"));
  std::string notice = writer.SizeNotice(10, 30);
  EXPECT_TRUE(Contains(notice, "olmedit needs 80 x 25;"));
  EXPECT_TRUE(Contains(notice, "30 x 10:"));
  EXPECT_TRUE(Contains(notice, "\x1b[4;1Hpress Ctrl-C to quit."))
      << "word-wrapped to 30: " << notice;
  EXPECT_TRUE(Contains(notice, "\x1b[?25l")) << "the cursor hidden";
}

}  // namespace
