#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "format/cp437.h"
#include "format/utf8.h"
#include "terminal/palette.h"

namespace {

// Keys written as text, so a failed case shows which keys came: "65" for a
// character, "ext" and the scan code for an extended key, "break".
std::string Describe(const Key& key) {
  switch (key.kind) {
    case Key::Kind::Character: return std::to_string(key.code);
    case Key::Kind::Extended: return "ext " + std::to_string(key.code);
    case Key::Kind::Break: return "break";
  }
  return "?";
}

// Every key the decoder gives: first while more bytes may come, then once
// the input has gone quiet.
std::vector<std::string> Drain(KeyDecoder& decoder) {
  std::vector<std::string> keys;
  while (auto key = decoder.Next(false)) keys.push_back(Describe(*key));
  while (auto key = decoder.Next(true)) keys.push_back(Describe(*key));
  return keys;
}

std::vector<std::string> Decode(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.Feed(bytes);
  return Drain(decoder);
}

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> keys;
};

using Keys = std::vector<std::string>;

// An extended key as Describe writes it.
std::string Ext(int scan_code) { return "ext " + std::to_string(scan_code); }

// The characters code page 437 lacks, which Next drops, come from NextInput
// in their place among the keys, so a screen can refuse them; Alt and one
// is no key and no character.
TEST(KeyDecoderTest, NextInputGivesTheCharactersTheCodePageLacksInTheirPlace) {
  KeyDecoder decoder;
  decoder.Feed("a\u20ac\U0001F600\x1b\u20acb");
  std::vector<std::string> inputs;
  while (std::optional<Event> input = decoder.NextInput(true)) {
    if (const auto* uncoded = std::get_if<UncodedCharacter>(&*input)) {
      inputs.push_back("U+" + std::to_string(static_cast<std::uint32_t>(uncoded->character)));
    } else {
      inputs.push_back(Describe(std::get<Key>(*input)));
    }
  }
  EXPECT_EQ(inputs, (std::vector<std::string>{"97", "U+8364", "U+128512", "98"}));
}

// What xterm, tmux, kitty, screen, rxvt and the Linux console send, and the PC keys.
const KeyCase kKeyCases[] = {
    {"printable", "aZ~ ", Keys{"97", "90", "126", "32"}},
    {"enter_and_ctrl_j", "\r\n", Keys{"13", "10"}},
    {"tab", "\t", Keys{"9"}},
    {"backspace_del_and_ctrl_h", "\x7f\x08", Keys{"8", "8"}},
    {"ctrl_c_is_break", "\x03", Keys{"break"}},
    {"other_control_bytes_as_themselves", "\x01\x1a", Keys{"1", "26"}},
    {"ctrl_at_is_0_then_3_as_on_the_pc", std::string("\0x", 2), Keys{Ext(3), "120"}},
    {"lone_escape", "\x1b", Keys{"27"}},
    {"escape_escape", "\x1b\x1b", Keys{"27", "27"}},
    {"escape_then_alt_letter", "\x1b\x1bx", Keys{"27", Ext(scan::kAltZ + 1)}},
    {"escape_then_alt_bracket_alone", "\x1b\x1b[", Keys{"27", Ext(0)}},
    {"escape_before_ctrl_c", "\x1b\x03", Keys{"27", "break"}},
    {"alt_digits",
     "\x1b"
     "1\x1b"
     "9\x1b"
     "0",
     Keys{Ext(scan::kAlt1), Ext(scan::kAlt9), Ext(scan::kAlt0)}},
    {"alt_minus_equals", "\x1b-\x1b=", Keys{Ext(scan::kAltMinus), Ext(scan::kAltEquals)}},
    {"alt_letters",
     "\x1bq\x1bP\x1b"
     "a\x1bL\x1bz\x1bM",
     Keys{Ext(scan::kAltQ), Ext(scan::kAltQ + 9), Ext(scan::kAltA), Ext(scan::kAltA + 8),
          Ext(scan::kAltZ), Ext(scan::kAltZ + 6)}},
    {"alt_o_alone", "\x1bO", Keys{Ext(scan::kAltQ + 8)}},
    {"alt_without_scan_code_is_0", "\x1b;\x1b[", Keys{Ext(0), Ext(0)}},
    {"arrows_csi", "\x1b[A\x1b[B\x1b[C\x1b[D",
     Keys{Ext(scan::kUp), Ext(scan::kDown), Ext(scan::kRight), Ext(scan::kLeft)}},
    {"arrows_ss3", "\x1bOA\x1bOB\x1bOC\x1bOD",
     Keys{Ext(scan::kUp), Ext(scan::kDown), Ext(scan::kRight), Ext(scan::kLeft)}},
    {"home_end_csi_letter", "\x1b[H\x1b[F", Keys{Ext(scan::kHome), Ext(scan::kEnd)}},
    {"home_end_ss3", "\x1bOH\x1bOF", Keys{Ext(scan::kHome), Ext(scan::kEnd)}},
    {"home_end_tilde", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     Keys{Ext(scan::kHome), Ext(scan::kEnd), Ext(scan::kHome), Ext(scan::kEnd)}},
    {"editing_keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     Keys{Ext(scan::kInsert), Ext(scan::kDelete), Ext(scan::kPageUp), Ext(scan::kPageDown)}},
    {"f1_to_f4_ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS",
     Keys{Ext(scan::kF1), Ext(scan::kF2), Ext(scan::kF3), Ext(scan::kF4)}},
    {"f1_to_f5_tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     Keys{Ext(scan::kF1), Ext(scan::kF2), Ext(scan::kF3), Ext(scan::kF4), Ext(scan::kF5)}},
    {"f6_to_f12", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     Keys{Ext(scan::kF6), Ext(scan::kF6 + 1), Ext(scan::kF6 + 2), Ext(scan::kF6 + 3),
          Ext(scan::kF10), Ext(scan::kF11), Ext(scan::kF12)}},
    {"linux_console_f1_to_f5", "\x1b[[A\x1b[[E", Keys{Ext(scan::kF1), Ext(scan::kF5)}},
    // Modified keys, by their PC codes written out: Shift-F1 84 to Shift-F10 93,
    // Ctrl-F1 94 to 103, Alt-F1 104 to 113, F11 and F12 with Shift 135 136,
    // Ctrl 137 138, Alt 139 140; Ctrl-Left 115, Ctrl-Right 116, Ctrl-End 117,
    // Ctrl-PgDn 118, Ctrl-Home 119, Ctrl-PgUp 132, Ctrl-Up 141, Ctrl-Down 145,
    // Ctrl-Ins 146, Ctrl-Del 147; Alt-Home 151, Alt-Up 152, Alt-PgUp 153,
    // Alt-Left 155, Alt-Right 157, Alt-End 159, Alt-Down 160, Alt-PgDn 161,
    // Alt-Ins 162, Alt-Del 163. xterm, tmux and kitty: CSI 1 ; m letter and
    // CSI n ; m ~, m = 1 + Shift 1 + Alt 2 + Ctrl 4.
    {"xterm_modified_f1_to_f4", "\x1b[1;2P\x1b[1;5Q\x1b[1;3R\x1b[1;2S",
     Keys{Ext(84), Ext(95), Ext(106), Ext(87)}},
    {"xterm_modified_f5_to_f12", "\x1b[15;2~\x1b[17;5~\x1b[21;3~\x1b[23;2~\x1b[24;5~\x1b[24;3~",
     Keys{Ext(88), Ext(99), Ext(113), Ext(135), Ext(138), Ext(140)}},
    {"xterm_ctrl_cursor_keys", "\x1b[1;5D\x1b[1;5C\x1b[1;5A\x1b[1;5B\x1b[1;5H\x1b[1;5F",
     Keys{Ext(115), Ext(116), Ext(141), Ext(145), Ext(119), Ext(117)}},
    {"xterm_ctrl_editing_keys", "\x1b[5;5~\x1b[6;5~\x1b[2;5~\x1b[3;5~",
     Keys{Ext(132), Ext(118), Ext(146), Ext(147)}},
    {"xterm_alt_cursor_and_editing_keys",
     "\x1b[1;3A\x1b[1;3D\x1b[1;3C\x1b[1;3B\x1b[1;3H\x1b[1;3F\x1b[5;3~\x1b[6;3~\x1b[2;3~\x1b[3;3~",
     Keys{Ext(152), Ext(155), Ext(157), Ext(160), Ext(151), Ext(159), Ext(153), Ext(161), Ext(162),
          Ext(163)}},
    {"shift_leaves_cursor_and_editing_keys_alone", "\x1b[1;2A\x1b[1;2H\x1b[6;2~\x1b[3;2~",
     Keys{Ext(72), Ext(71), Ext(81), Ext(83)}},
    {"alt_counts_before_ctrl_before_shift", "\x1b[1;6D\x1b[1;7D\x1b[21;4~\x1b[1;8P",
     Keys{Ext(115), Ext(155), Ext(113), Ext(104)}},
    {"kitty_modifier_bits_without_pc_codes_dropped", "\x1b[1;69D\x1b[1;9A\x1b[13;2~",
     Keys{Ext(115), Ext(72), Ext(86)}},
    {"older_xterm_ss3_modifier", "\x1bO5C\x1bO2P", Keys{Ext(116), Ext(84)}},
    // rxvt: lower-case arrows (CSI Shift, SS3 Ctrl), final $ Shift, ^ Ctrl,
    // @ Ctrl-Shift, 25~ to 34~ Shift-F3 to Shift-F10, and Alt as an ESC in front.
    {"rxvt_shift_and_ctrl_arrows", "\x1b[a\x1b[d\x1bOa\x1bOb\x1bOc\x1bOd",
     Keys{Ext(72), Ext(75), Ext(141), Ext(145), Ext(116), Ext(115)}},
    {"rxvt_modified_editing_keys", "\x1b[5^\x1b[6^\x1b[7^\x1b[8^\x1b[2^\x1b[3^\x1b[3$\x1b[7@",
     Keys{Ext(132), Ext(118), Ext(119), Ext(117), Ext(146), Ext(147), Ext(83), Ext(119)}},
    {"rxvt_modified_function_keys", "\x1b[11^\x1b[21^\x1b[23$\x1b[24^\x1b[25~\x1b[34~\x1b[28^",
     Keys{Ext(94), Ext(103), Ext(135), Ext(138), Ext(86), Ext(93), Ext(98)}},
    {"alt_as_escape_before_a_sequence", "\x1b\x1b[21~\x1b\x1b[D\x1b\x1bOA\x1b\x1b[5^\x1b\x1b[[A",
     Keys{Ext(113), Ext(155), Ext(152), Ext(153), Ext(104)}},
    {"unknown_sequences_consumed_whole", "\x1b[200~x\x1b[?1;2cy\x1bOjz\x1b[[Z!",
     Keys{"120", "121", "122", "33"}},
    {"csi_cut_by_control_byte", "\x1b[1\x03", Keys{"break"}},
    {"incomplete_sequence_dropped_when_idle", "\x1b[1;5", Keys{}},
    {"utf8_in_code_page", "\u2588\u263a\u00e9\u2302\u00a0", Keys{"219", "1", "130", "127", "255"}},
    {"utf8_outside_code_page_ignored", "\u20ac\U0001F600x", Keys{"120"}},
    {"invalid_utf8_ignored",
     "\x80\xff\xc0\xaf\xed\xa0\x80"
     "a\xe2\x96"
     "b",
     Keys{"97", "98"}},
    {"utf8_cut_short_when_idle", "\xe2\x96", Keys{}},
};

class KeyDecoderCases : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderCases, GivesThePcKeys) { EXPECT_EQ(Decode(GetParam().bytes), GetParam().keys); }

INSTANTIATE_TEST_SUITE_P(TerminalBytes, KeyDecoderCases, testing::ValuesIn(kKeyCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Alt and a character keeps the character: tmux sends an Escape and a key
// typed soon after it so, and the map editor takes them apart again. That
// holds for a glyph beyond ASCII (its code page 437 code) and a control key
// (the code it has alone) too.
TEST(KeyDecoder, AltKeysKeepTheirCharacter) {
  KeyDecoder decoder;
  decoder.Feed(
      "\x1b"
      "A\x1b!\x1b"
      "1\x1b[A"
      "\x1b\xe2\x96\x88\x1b\xe2\x98\xba\x1b\r\x1b\t\x1b\x7f\x1b\x01");
  std::vector<int> characters;
  while (std::optional<Key> key = decoder.Next(true)) {
    EXPECT_EQ(key->kind, Key::Kind::Extended);
    characters.push_back(key->alt_character);
  }
  // Up has no character (0); then the full block, the smiling face, Enter,
  // Tab, Backspace and Ctrl-A.
  EXPECT_EQ(characters, (std::vector<int>{'A', '!', '1', 0, 219, 1, 13, 9, 8, 1}));
}

// Alt and a special key keeps the key's code without Alt, for the windows
// that take it as Escape and the key (tmux's joined Escape and Right).
TEST(KeyDecoder, AltAndASpecialKeyKeepsTheKeyWithoutAlt) {
  struct Case {
    const char* bytes;
    int code, alone;
  };
  const Case cases[] = {
      {"\x1b[1;3C", scan::kAltRight, scan::kRight},
      {"\x1b\x1b[B", scan::kAltDown, scan::kDown},
      {"\x1b[21;3~", scan::kAltF10, scan::kF10},
      {"\x1b[1;7D", scan::kAltLeft, scan::kCtrlLeft},  // Ctrl stays with the key
      {"\x1b[1;5D", scan::kCtrlLeft, 0},               // no Alt: nothing to keep
      {"\x1b[C", scan::kRight, 0},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    decoder.Feed(c.bytes);
    std::optional<Key> key = decoder.Next(true);
    ASSERT_TRUE(key) << c.bytes + 1;
    EXPECT_EQ(key->code, c.code) << c.bytes + 1;
    EXPECT_EQ(key->alt_scan_code, c.alone) << c.bytes + 1;
    EXPECT_EQ(key->alt_character, 0) << c.bytes + 1;
  }
}

// xterm's Alt-1 to Alt-8 with the eighth bit set, U+00B1 to U+00B8: the
// character where code page 437 has it, and the Alt key's code either way.
TEST(KeyDecoder, EightBitAltDigitsCarryTheirAltKey) {
  KeyDecoder decoder;
  decoder.Feed("\u00b1\u00b2\u00b3\u00b4\u00b5\u00b6\u00b7\u00b8\u00b0\u00b9\x1b\u00b1");
  std::vector<std::string> keys;
  while (std::optional<Key> key = decoder.Next(true)) {
    keys.push_back(Describe(*key) + " alt " + std::to_string(key->eight_bit_alt));
  }
  // ° and ¹ are no Alt digit; Escape and ± is Alt and the glyph 241.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"241 alt 120", "253 alt 121", "ext 122 alt 122",
                                      "ext 123 alt 123", "230 alt 124", "20 alt 125", "250 alt 126",
                                      "ext 127 alt 127", "248 alt 0", "ext 0 alt 0"}));
}

// The answer to the take-over's question of the cursor style, come after
// the take-over stopped waiting, is no keys; ESC P before anything else is
// Alt-P.
TEST(KeyDecoder, ALateAnswerOfASettingIsDropped) {
  EXPECT_EQ(Decode("a\x1bP1$r4 q\x1b\\b\x1bP0$r\x1b\\c"), (Keys{"97", "98", "99"}));
  EXPECT_EQ(Decode("\x1bPq\x1bP1x\x1bP"), (Keys{Ext(scan::kAltQ + 9), "113", Ext(scan::kAltQ + 9),
                                                "49", "120", Ext(scan::kAltQ + 9)}));
  KeyDecoder decoder;
  decoder.Feed("\x1bP1$r2");
  EXPECT_FALSE(decoder.Next(false)) << "the rest of the answer may come";
  decoder.Feed(" q\x1b\\z");
  EXPECT_EQ(Drain(decoder), Keys{"122"});
}

TEST(KeyDecoder, TheStartAnswersAreTakenOutOfTheKeysAroundThem) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<int> style;
    bool attributes;
    std::string left;
  };
  const Case cases[] = {
      {"xterm's answers", "\x1bP1$r4 q\x1b\\\x1b[?64;1;2;6c", 4, true, ""},
      {"keys before, between and after", "a\x1bP1$r2 q\x1b\\b\x1b[?62c\x1b[A", 2, true, "ab\x1b[A"},
      {"DEC's 0 for a valid request", "\x1bP0$r6 q\x1b\\", 6, false, ""},
      {"no style asked for is known", "\x1bP0$r\x1b\\\x1b[?1;2c", std::nullopt, true, ""},
      {"only the attributes", "\x1b[?1;2c", std::nullopt, true, ""},
      {"an answer not yet whole stays", "\x1bP1$r4 q\x1b", std::nullopt, false, "\x1bP1$r4 q\x1b"},
      {"Alt-P is a key", "\x1bPx\x1b\\", std::nullopt, false, "\x1bPx\x1b\\"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    StartAnswers answers;
    TakeOutStartAnswers(bytes, answers);
    EXPECT_EQ(answers.cursor_style, c.style) << c.name;
    EXPECT_EQ(answers.attributes, c.attributes) << c.name;
    EXPECT_EQ(bytes, c.left) << c.name;
  }
}

TEST(KeyDecoder, EscapeWaitsUntilTheInputIsIdle) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_FALSE(decoder.Next(false));
  EXPECT_TRUE(decoder.HasIncomplete());
  std::optional<Key> key = decoder.Next(true);
  ASSERT_TRUE(key);
  EXPECT_EQ(Describe(*key), "27");
  EXPECT_FALSE(decoder.HasIncomplete());
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  const char* const kSplits[][2] = {{"\x1b", "[A"},       {"\x1b[", "1;5D"}, {"\x1b[2", "4~"},
                                    {"\x1bO", "H"},       {"\x1b", "1"},     {"\xe2\x96", "\x88"},
                                    {"\x1b\x1b", "[21~"}, {"\x1b[3", "$"}};
  const std::string kExpected[] = {Ext(scan::kUp),     Ext(scan::kCtrlLeft), Ext(scan::kF12),
                                   Ext(scan::kHome),   Ext(scan::kAlt1),     "219",
                                   Ext(scan::kAltF10), Ext(scan::kDelete)};
  for (std::size_t index = 0; index < std::size(kSplits); ++index) {
    KeyDecoder decoder;
    decoder.Feed(kSplits[index][0]);
    EXPECT_FALSE(decoder.Next(false)) << kSplits[index][0];
    decoder.Feed(kSplits[index][1]);
    EXPECT_EQ(Drain(decoder), Keys{kExpected[index]}) << kSplits[index][1];
  }
}

TEST(KeyDecoder, KeysOfAPasteComeOneAtATime) {
  KeyDecoder decoder;
  decoder.Feed("Hi\x1b[B");
  EXPECT_EQ(Describe(*decoder.Next(false)), "72");
  EXPECT_EQ(Describe(*decoder.Next(false)), "105");
  EXPECT_EQ(Describe(*decoder.Next(false)), Ext(scan::kDown));
  EXPECT_FALSE(decoder.Next(false));
  EXPECT_FALSE(decoder.HasIncomplete());
}

// Keys and mouse reports written as text: a key as Describe writes it, a
// report as "left press 10,5".
std::string DescribeEvent(const Event& event) {
  if (const Key* key = std::get_if<Key>(&event)) return Describe(*key);
  const MouseEvent* mouse = std::get_if<MouseEvent>(&event);
  if (mouse == nullptr) return "other";
  constexpr const char* kButtons[] = {"left", "middle", "right", "wheel-up", "wheel-down"};
  constexpr const char* kActions[] = {"press", "release", "drag"};
  return std::string(kButtons[static_cast<int>(mouse->button)]) + " " +
         kActions[static_cast<int>(mouse->action)] + " " + std::to_string(mouse->column) + "," +
         std::to_string(mouse->row);
}

// Every event of bytes, read as they come and then once the input is idle.
Keys DecodeEvents(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.Feed(bytes);
  Keys events;
  while (auto event = decoder.NextInput(false)) events.push_back(DescribeEvent(*event));
  while (auto event = decoder.NextInput(true)) events.push_back(DescribeEvent(*event));
  return events;
}

// xterm's SGR reports as xterm, tmux and kitty send them, and what breaks
// them: each bad one is dropped and the keys beside it come as typed.
const KeyCase kMouseCases[] = {
    {"left_press_and_release", "\x1b[<0;10;5M\x1b[<0;10;5m",
     Keys{"left press 10,5", "left release 10,5"}},
    {"middle_and_right", "\x1b[<1;1;1M\x1b[<2;80;25M\x1b[<2;80;25m",
     Keys{"middle press 1,1", "right press 80,25", "right release 80,25"}},
    {"drags_carry_32", "\x1b[<32;3;3M\x1b[<34;4;4M", Keys{"left drag 3,3", "right drag 4,4"}},
    {"wheel", "\x1b[<64;7;8M\x1b[<65;7;8M", Keys{"wheel-up press 7,8", "wheel-down press 7,8"}},
    {"modifiers_set_aside", "\x1b[<4;2;2M\x1b[<8;2;2M\x1b[<16;2;2M\x1b[<48;2;3M",
     Keys{"left press 2,2", "left press 2,2", "left press 2,2", "left drag 2,3"}},
    {"between_keys", "a\x1b[<0;2;3Mb", Keys{"97", "left press 2,3", "98"}},
    {"beyond_80_by_25", "x\x1b[<0;81;1M\x1b[<0;1;26M\x1b[<0;0;5M\x1b[<0;5;0My", Keys{"120", "121"}},
    {"huge_numbers", "\x1b[<0;99999999999;1Mz", Keys{"122"}},
    {"too_few_or_many_numbers", "\x1b[<0;5M\x1b[<0;5;5;5M\x1b[<;5;5M\x1b[<0;;5Mq", Keys{"113"}},
    {"motion_without_button_and_extra_buttons",
     "\x1b[<35;5;5M\x1b[<3;5;5M\x1b[<66;5;5M\x1b[<128;5;5M\x1b[<0;5;5M", Keys{"left press 5,5"}},
    {"cut_short_by_a_key", "\x1b[<0;10q", Keys{"113"}},
    {"cut_short_by_another_report", "\x1b[<0;1\x1b[<0;4;4M", Keys{"left press 4,4"}},
    {"cut_short_by_ctrl_c", "\x1b[<0;1;\x03", Keys{"break"}},
    {"cut_short_when_idle", "\x1b[<0;12;3", Keys{}},
    {"x10_form_dropped_whole", "\x1b[M !!a\x1b[M#pZb", Keys{"97", "98"}},
    {"x10_cut_short_when_idle", "\x1b[M !", Keys{}},
    {"escape_just_before_a_click", "\x1b\x1b[<0;6;7M", Keys{"27", "left press 6,7"}},
};

class MouseReportCases : public testing::TestWithParam<KeyCase> {};

TEST_P(MouseReportCases, GiveTheMouseEventsAndLeaveTheKeys) {
  EXPECT_EQ(DecodeEvents(GetParam().bytes), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(TerminalBytes, MouseReportCases, testing::ValuesIn(kMouseCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A report split between two reads is one event; the keys alone pass over it.
TEST(KeyDecoder, AReportSplitAcrossReadsIsOneEvent) {
  for (std::size_t cut = 1; cut < 10; ++cut) {
    const std::string report = "\x1b[<32;12;6M";
    KeyDecoder decoder;
    decoder.Feed(report.substr(0, cut));
    EXPECT_FALSE(decoder.NextInput(false)) << cut;
    decoder.Feed(report.substr(cut) + "k");
    ASSERT_EQ(DescribeEvent(*decoder.NextInput(false)), "left drag 12,6") << cut;
    EXPECT_EQ(DescribeEvent(*decoder.NextInput(false)), "107") << cut;
  }
  KeyDecoder keys_only;
  keys_only.Feed("\x1b[<0;1;1Mk");
  EXPECT_EQ(Describe(*keys_only.Next(false)), "107");
}

// A key typed ahead is taken only while nothing else comes before it: a
// report first stays for the wait, and the keys after it keep their place.
TEST(KeyDecoder, AKeyAheadWaitsBehindAReport) {
  KeyDecoder decoder;
  decoder.Feed("a\x1b[<0;3;4Mb");
  ASSERT_EQ(Describe(*decoder.NextKeyAhead()), "97");
  EXPECT_TRUE(decoder.OtherInputFirst());
  EXPECT_FALSE(decoder.NextKeyAhead());
  EXPECT_EQ(DescribeEvent(*decoder.NextInput(false)), "left press 3,4");
  EXPECT_FALSE(decoder.OtherInputFirst());
  EXPECT_EQ(Describe(*decoder.NextKeyAhead()), "98");
}

TEST(CodePage437, EveryGlyphRoundTrips) {
  for (int byte = 1; byte < 256; ++byte) {
    auto code = static_cast<std::uint8_t>(byte);
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(code)), code) << byte;
  }
  EXPECT_EQ(Cp437ToUnicode(1), U'\u263A');
  EXPECT_EQ(Cp437ToUnicode(127), U'\u2302');
  EXPECT_EQ(Cp437ToUnicode(179), U'\u2502');
  EXPECT_EQ(Cp437Glyph(0), U' ');
  EXPECT_EQ(Cp437Glyph(255), U' ');
  EXPECT_FALSE(UnicodeToCp437(U'\x1b'));
}

TEST(CodePage437, Utf8FormsDecodeToTheirBytes) {
  std::string smile;
  AppendUtf8(smile, Cp437ToUnicode(1));
  EXPECT_EQ(smile, "\xE2\x98\xBA");
  // One, two and three byte forms, read back by the key decoder.
  for (int byte = 32; byte < 255; ++byte) {
    std::string text;
    AppendUtf8(text, Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
    EXPECT_EQ(Decode(text), std::vector<std::string>{std::to_string(byte)}) << byte;
  }
}

TEST(Palette, VgaColoursTakeTheirNearestXtermEntries) {
  // Brown must stay brown (130, #af5f00), not the cube's dark yellow; the greys
  // come from the grey ramp.
  const int kExpected[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                             240, 63, 83, 87, 203, 207, 227, 231};
  for (std::size_t colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(NearestXterm256Colour(kVgaColours[colour]), kExpected[colour])
        << "PC colour " << colour;
  }
  EXPECT_EQ(Xterm256Colour(130), 0xAF5F00u);
  EXPECT_EQ(Xterm256Colour(248), 0xA8A8A8u);
}

TEST(Palette, PcColoursInAnsiOrder) {
  const int kExpected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int colour = 0; colour < 16; ++colour) EXPECT_EQ(PcToAnsiColour(colour), kExpected[colour]);
}

}  // namespace
