/*
 * Runs the import and check commands in the test's own process, keeping their exit code and error
 * text, and finishes what a failed import left.
 */
#include "tests/support/import_run.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "session/world_session.h"

namespace {

const ExportFormat kTextOnly[] = {{"text", "the text form", {}, WriteTextForm}};

int Run(const std::vector<std::string>& arguments, std::string& err) {
  std::ostringstream out, errors;
  const int code = RunCommand(ParseCommandLine(arguments, kTextOnly), out, errors);
  err = errors.str();
  return code;
}

}  // namespace

Outcome RunImportOf(const WorldData& world, const std::function<void()>& arm) {
  // Clears an earlier run's text form, so no stale file is imported with this one.
  std::filesystem::remove_all("text");
  std::filesystem::create_directory("text");
  for (const auto& [name, text] : ExportTextForm(world)) {
    WriteFileBytes(std::filesystem::path("text") / name, Bytes(text.begin(), text.end()));
  }
  // Armed only now, so the sweep's count starts with the import and not with writing its input.
  arm();
  std::string err;
  const int code = Run({"import", "--force", "text", "."}, err);
  return {code != 0, code, err};
}

bool ImportLeftHalfway() {
  std::string err;
  // The exit code alone does not decide: the message must also name one of the two interruptions.
  return Run({"check"}, err) == 2 &&
         (err.find("an import stopped before it finished") != std::string::npos ||
          err.find("an edit was cut short by a stop") != std::string::npos);
}

void NextStartAfterImport() {
  FinishInterruptedImport();
  WorldSession session;
  session.Recover();
}
