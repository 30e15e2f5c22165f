#include "state/program_state.h"

#include <vector>

namespace {

// The record: every part of the program, in the order they were built.
std::vector<ProgramStatePart*>& Parts() {
  static std::vector<ProgramStatePart*> parts;
  return parts;
}

}  // namespace

ProgramStatePart::ProgramStatePart() { Parts().push_back(this); }

void ResetProgramState() {
  auto& parts = Parts();
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) (*part)->Reset();
}
