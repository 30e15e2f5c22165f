// The new directory an export writes into, built under a hidden name and
// renamed into place once whole, through the file layer's NewDirectory.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "commands/commands.h"
#include "commands/file_io.h"
#include "files/files.h"

namespace {

std::string AlreadyThere(const std::string& path) {
  return path + ": already exists; export writes a new directory";
}

// Finish writes this text and IsAnExport compares it byte for byte, so a changed wording makes
// directories exported before the change no longer replaceable.
constexpr std::string_view kMarkerText =
    "This directory is an export of olmedit; olmedit export --force may replace it.\n";

// Whether path is a directory, not a link to one, that holds the marker of
// an export as a regular file with the marker's text.
bool IsAnExport(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) < 0 || !S_ISDIR(status.st_mode)) return false;
  const Descriptor inside = OpenDirectory(path);
  const std::optional<Bytes> marker =
      ReadRegularFile(inside.Get(), kExportMarker, JoinPath(path, kExportMarker),
                      kMarkerText.size(), "is no marker of an export", Links::Refuse);
  return marker && std::string(marker->begin(), marker->end()) == kMarkerText;
}

}  // namespace

ExportDirectory::ExportDirectory(const std::string& path, bool replace)
    : path_(path), directory_(std::make_unique<NewDirectory>()) {
  // A trailing slash leaves the path's last part empty, so it is stripped first: "a/b/" becomes
  // "a/b", with name "b" and parent "a". "/" has no relative part, which ends the loop and leaves
  // the name empty.
  std::filesystem::path where(path);
  while (where.has_relative_path() && where.filename().empty()) where = where.parent_path();
  const std::string name = where.filename().string();
  if (name.empty() || name == "." || name == "..") {
    throw CommandError(path + ": export writes a new directory, not one that is there");
  }
  const std::string parent = where.has_parent_path() ? where.parent_path().string() : ".";
  struct stat status {};
  // With replace set but nothing at path, this goes on as a plain export.
  if (replace && ::lstat(path.c_str(), &status) == 0) {
    if (!IsAnExport(path)) {
      throw CommandError(path + ": already exists, and is no export of olmedit; export --force " +
                         "replaces only a directory that an earlier export made");
    }
    directory_->replaces = true;
  }
  try {
    const FailedStepsToCaller to_caller;
    CreateNewDirectory(*directory_, parent, name);
  } catch (const FileStepFailure& failure) {
    // The state left in directory_ tells how far creation got, so the order of these tests
    // matters: no parent handle blames the parent, no hidden name yet blames path itself, and
    // otherwise the hidden directory is at fault.
    if (directory_->parent_handle < 0) FailWith(parent, failure.os_error);
    if (directory_->hidden_name.empty() && failure.os_error == EEXIST) {
      throw CommandError(AlreadyThere(path));
    }
    if (directory_->hidden_name.empty()) FailWith(path, failure.os_error);
    FailWith(JoinPath(parent, directory_->hidden_name), failure.os_error);
  }
}

// Defaulted here because the header only declares NewDirectory, and unique_ptr needs the whole
// type to delete it.
ExportDirectory::~ExportDirectory() = default;

void ExportDirectory::WriteFile(std::string_view name, std::span<const std::uint8_t> bytes) {
  const std::string file(name);
  // A slash, "." or ".." would name something other than a new file directly inside the directory
  // being built.
  if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..") {
    throw CommandError("an export file may not be named '" + file + "'");
  }
  // Flushed with all the others when the directory is put in place.
  Worded(JoinPath(path_, file), [&] {
    RecordFile written;
    CreateRecordFileIn(*directory_, written, file, 1);
    WriteBytesAt(written, 0, bytes);
    CloseRecordFile(written);
  });
}

void ExportDirectory::WriteFile(std::string_view name, std::string_view text) {
  WriteFile(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ExportDirectory::Discard() {
  for (const std::string& file : directory_->files) {
    Worded(JoinPath(path_, file), [&] { EraseFileIn(*directory_, file); });
  }
  // Emptied only after the loop, which walks this same list.
  directory_->files.clear();
}

void ExportDirectory::Finish() {
  // The marker goes in before the rename, so the directory never takes its name without it.
  WriteFile(kExportMarker, kMarkerText);
  try {
    const FailedStepsToCaller to_caller;
    PutNewDirectoryInPlace(*directory_);
  } catch (const FileStepFailure& failure) {
    // Once in_place is set the directory has its name already, so the failure concerns the parent.
    if (directory_->in_place) FailWith(directory_->parent, failure.os_error);
    // Something may have taken the name since the constructor looked; rename reports a filled
    // directory with either of these errors.
    if (failure.step == FileStep::Rename &&
        (failure.os_error == EEXIST || failure.os_error == ENOTEMPTY)) {
      throw CommandError(AlreadyThere(path_));
    }
    FailWith(path_, failure.os_error);
  }
}
