// The program-state record: parts made on first use, and put back in place
// by the reset, so that what holds a reference to one keeps it.
#include <gtest/gtest.h>

#include <string>

#include "state/program_state.h"

namespace {

struct Probe {
  int count = 7;
  std::string text = "start";
};

struct OtherProbe {
  int value = -1;
};

TEST(ProgramState, ResetBuildsEveryPartAfreshWhereItWas) {
  Probe& probe = ProgramPart<Probe>();
  OtherProbe& other = ProgramPart<OtherProbe>();
  probe.count = 99;
  probe.text = "changed by a run";
  other.value = 5;
  EXPECT_EQ(&ProgramPart<Probe>(), &probe) << "one part of each kind";

  ResetProgramState();
  EXPECT_EQ(&ProgramPart<Probe>(), &probe) << "the part stays where it was";
  EXPECT_EQ(probe.count, 7);
  EXPECT_EQ(probe.text, "start");
  EXPECT_EQ(other.value, -1);
}

}  // namespace
