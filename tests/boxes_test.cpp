// The boxes that wait for a key over another window: the prompt of the
// about screen, the key that closes a help box, the yes/no question. Each
// runs on a window stack of its own over a window that records the codes it
// is handed, so that what a box leaves of a key is seen.
#include "view/boxes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/script.h"
#include "state/program_state.h"

namespace {

// The window under the box: it keeps every code it is handed.
class Below final : public Window {
 public:
  explicit Below(std::vector<std::uint8_t>& codes) : codes_(codes) {}
  void HandleKey(std::uint8_t code) override { codes_.push_back(code); }

 private:
  std::vector<std::uint8_t>& codes_;
};

class BoxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
    StartConsole(keys_);
    windows_.Open<Below>(below_);
  }
  // Turns until the script has no key left.
  void Run() {
    try {
      for (;;) TakeTurn(windows_, [] {});
    } catch (const KeysExhausted&) {
    }
  }
  ScriptedKeys keys_;
  WindowStack windows_;
  std::vector<std::uint8_t> below_;  // the codes the window under the box had
  int done_ = 0;
};

TEST_F(BoxesTest, AnyKeyPromptShowsThePromptAndAnyKeyErasesIt) {
  MoveCursor(1, 23);
  windows_.Open<AnyKeyPrompt>(windows_, [this] { ++done_; });
  keys_.Then([] { EXPECT_EQ(RowText(23).substr(0, 17), "  <PRESS ANY KEY>"); })
      .Extended(scan::kDown);
  Run();
  EXPECT_EQ(RowText(23), std::string(80, ' '));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(below_, std::vector<std::uint8_t>{scan::kDown})
      << "the second code of an extended key goes to the window below";
}

TEST_F(BoxesTest, KeyWaitHidesTheCursorUntilAKey) {
  windows_.Open<KeyWait>(windows_, [this] { ++done_; });
  keys_.Then([] { EXPECT_EQ(TheScreen().shape, CursorShape::Hidden); }).Type("kz");
  Run();
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(below_, std::vector<std::uint8_t>{'z'}) << "one key closes it, the next goes below";
}

TEST_F(BoxesTest, YesNoBoxIgnoresOtherKeysAndTakesEitherCase) {
  struct Case {
    const char* keys;
    bool extended_n;  // an extended key whose second code is N, after keys
    std::optional<bool> answer;
  };
  const Case cases[] = {
      {"xqy", false, true}, {"N", false, false},         {"n", false, false},
      {"", true, false},    {"xq", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    windows_ = WindowStack();
    windows_.Open<Below>(below_);
    std::optional<bool> answer;
    windows_.Open<YesNoBox>(windows_, "A title", "Sure?", [&answer](bool yes) { answer = yes; });
    keys_.Then([] {
      EXPECT_NE(RowText(10).find("Sure? "), std::string::npos);
      EXPECT_EQ(TheScreen().shape, CursorShape::Underline);
    });
    keys_.Type(c.keys);
    if (c.extended_n) keys_.Extended('N');
    Run();
    EXPECT_EQ(answer, c.answer);
    if (c.answer) {
      EXPECT_EQ(TheScreen().shape, CursorShape::Block);
    }
    EXPECT_TRUE(below_.empty()) << "the box takes the keys it ignores";
  }
}

// Row 22 says which keys answer, and the default when there is one; Enter
// and Escape give the default, and are ignored without one; the box takes
// its words off row 22 when it closes.
TEST_F(BoxesTest, YesNoBoxSaysOnRow22WhichKeysAnswerItAndItsDefault) {
  struct Case {
    const char* name;
    std::optional<bool> default_answer;
    std::uint8_t key;
    const char* row22;
    std::optional<bool> answer;
  };
  const Case cases[] = {
      {"no default: Enter ignored", std::nullopt, character::kEnter, "Answer y or n", std::nullopt},
      {"no default: Escape ignored", std::nullopt, character::kEscape, "Answer y or n",
       std::nullopt},
      {"default no: Enter", false, character::kEnter, "Answer y or n; Enter or Esc answers n",
       false},
      {"default no: Escape", false, character::kEscape, "Answer y or n; Enter or Esc answers n",
       false},
      {"default no: y still yes", false, 'y', "Answer y or n; Enter or Esc answers n", true},
      {"default yes: Escape", true, character::kEscape, "Answer y or n; Enter or Esc answers y",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windows_ = WindowStack();
    windows_.Open<Below>(below_);
    std::optional<bool> answer;
    windows_.Open<YesNoBox>(
        windows_, "A title", "Sure?", [&answer](bool yes) { answer = yes; }, c.default_answer);
    keys_.Then([&c] { EXPECT_EQ(RowText(22).substr(0, std::string(c.row22).size()), c.row22); });
    keys_.Char(c.key);
    Run();
    EXPECT_EQ(answer, c.answer);
    if (c.answer) {
      EXPECT_EQ(RowText(22), std::string(80, ' '));
    }
  }
}

}  // namespace
