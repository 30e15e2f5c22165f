// The program's mutable state, in one record with one reset. A library that
// must remember something between calls keeps it in a struct of its own and
// reaches it through ProgramPart<ThatStruct>(); nothing else that a run
// changes is a mutable global. ResetProgramState() puts every part back as
// its struct's default constructor builds it, so no run in a process (the
// tests, the fuzzer and the soak run the program many times in one) sees
// what the one before it left.
#pragma once

#include <optional>

// One part of the record, as the record holds it.
class ProgramStatePart {
 public:
  virtual void Reset() = 0;

 protected:
  ProgramStatePart();  // joins the record
  ~ProgramStatePart() = default;
};

template <typename State>
class ProgramStatePartOf final : public ProgramStatePart {
 public:
  State& Get() { return *state_; }
  // In place, so references to the part stay good across a reset.
  void Reset() override { state_.emplace(); }

 private:
  std::optional<State> state_{std::in_place};
};

// Each part lives at a fixed place, built before main starts (so no other
// static initializer may reach it), and reaching it costs what reaching a
// plain variable does: screens reach their parts for every cell they draw.
template <typename State>
inline ProgramStatePartOf<State> program_part;

template <typename State>
State& ProgramPart() {
  return program_part<State>.Get();
}

// Every part back to its start, the last made first.
void ResetProgramState();
