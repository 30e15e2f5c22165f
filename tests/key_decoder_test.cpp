#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/palette.h"

namespace {

// Keys written as text, so a failed case shows which keys came: "65",
// "ext 72", "break".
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

// What xterm, tmux, screen, rxvt and the Linux console send, and the PC keys.
const KeyCase kKeyCases[] = {
    {"printable", "aZ~ ", Keys{"97", "90", "126", "32"}},
    {"enter_cr_and_lf", "\r\n", Keys{"13", "13"}},
    {"tab", "\t", Keys{"9"}},
    {"backspace_del_and_ctrl_h", "\x7f\x08", Keys{"8", "8"}},
    {"ctrl_c_is_break", "\x03", Keys{"break"}},
    {"other_control_bytes_as_themselves", "\x01\x1a", Keys{"1", "26"}},
    {"nul_ignored", std::string("\0x", 2), Keys{"120"}},
    {"lone_escape", "\x1b", Keys{"27"}},
    {"escape_escape", "\x1b\x1b", Keys{"27", "27"}},
    {"escape_before_ctrl_c", "\x1b\x03", Keys{"27", "break"}},
    {"alt_digits",
     "\x1b"
     "1\x1b"
     "9\x1b"
     "0",
     Keys{"ext 120", "ext 128", "ext 129"}},
    {"alt_minus_equals", "\x1b-\x1b=", Keys{"ext 130", "ext 131"}},
    {"alt_letters",
     "\x1bq\x1bP\x1b"
     "a\x1bL\x1bz\x1bM",
     Keys{"ext 16", "ext 25", "ext 30", "ext 38", "ext 44", "ext 50"}},
    {"alt_o_alone", "\x1bO", Keys{"ext 24"}},
    {"unknown_alt_ignored", "\x1b;\x1b[", Keys{}},
    {"arrows_csi", "\x1b[A\x1b[B\x1b[C\x1b[D", Keys{"ext 72", "ext 80", "ext 77", "ext 75"}},
    {"arrows_ss3", "\x1bOA\x1bOB\x1bOC\x1bOD", Keys{"ext 72", "ext 80", "ext 77", "ext 75"}},
    {"modified_arrows", "\x1b[1;5A\x1b[1;2D\x1bO5C", Keys{"ext 72", "ext 75", "ext 77"}},
    {"rxvt_modified_arrows", "\x1b[a\x1bOd", Keys{"ext 72", "ext 75"}},
    {"home_end_csi_letter", "\x1b[H\x1b[F", Keys{"ext 71", "ext 79"}},
    {"home_end_ss3", "\x1bOH\x1bOF", Keys{"ext 71", "ext 79"}},
    {"home_end_tilde", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     Keys{"ext 71", "ext 79", "ext 71", "ext 79"}},
    {"editing_keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", Keys{"ext 82", "ext 83", "ext 73", "ext 81"}},
    {"modified_delete", "\x1b[3;5~\x1b[3^", Keys{"ext 83", "ext 83"}},
    {"f1_to_f4_ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", Keys{"ext 59", "ext 60", "ext 61", "ext 62"}},
    {"f1_to_f5_tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     Keys{"ext 59", "ext 60", "ext 61", "ext 62", "ext 63"}},
    {"f6_to_f12", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     Keys{"ext 64", "ext 65", "ext 66", "ext 67", "ext 68", "ext 133", "ext 134"}},
    {"modified_f1", "\x1b[1;2P", Keys{"ext 59"}},
    {"linux_console_f1_to_f5", "\x1b[[A\x1b[[E", Keys{"ext 59", "ext 63"}},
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
  const char* const kSplits[][2] = {{"\x1b", "[A"}, {"\x1b[", "1;5D"}, {"\x1b[2", "4~"},
                                    {"\x1bO", "H"}, {"\x1b", "1"},     {"\xe2\x96", "\x88"}};
  const char* const kExpected[] = {"ext 72", "ext 75", "ext 134", "ext 71", "ext 120", "219"};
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
  EXPECT_EQ(Describe(*decoder.Next(false)), "ext 80");
  EXPECT_FALSE(decoder.Next(false));
  EXPECT_FALSE(decoder.HasIncomplete());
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
