// The command line: which command, on which directory, with which options.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "commands/commands.h"

namespace {

// Turns the argument list into a CommandLine, or throws UsageError or MistypedCommand with the
// message for the user. ParseCommandLine settles help and version first, then reads a leading
// command word, then hands the remaining arguments to Parser. Parser sorts them into options and
// positional arguments, and gives the positional ones their meaning by command only after the last
// has been read. The caller's list of formats serves both parsing and the help text, and its first
// entry is the default in both. Printable, HelpText and VersionText make the text that is shown to
// the user.
struct CommandName {
  std::string_view word;
  Command command;
};
// Read in both directions: word to command in CommandNamed, command to word in WordOf. The order
// counts for CommandLike, which takes the first entry that is close enough.
constexpr CommandName kCommandNames[] = {{"check", Command::Check},
                                         {"export", Command::Export},
                                         {"import", Command::Import},
                                         {"diff", Command::Diff},
                                         {"merge", Command::Merge}};

// The names that the editor and import give the files of a world's
// directory, besides those of its journal (JOURNAL.*), in upper case: a file
// system that ignores case takes map.dat for MAP.DAT.
constexpr std::string_view kWorldFileNames[] = {
    "WORLD.DAT", "MAP.DAT", "WORLD.TMP", "MAP.TMP",    "MAP.$$$",
    "MAP.1ST",   "MAP.NEW", "WORLD.NEW", "IMPORT.JNL",
};

// What each command is given besides its options, for the messages.
constexpr std::string_view kExportUsage = "olmedit export [--format F] [--force] OUT [DIR]";
constexpr std::string_view kImportUsage = "olmedit import [--force] IN [DIR]";
constexpr std::string_view kDiffUsage = "olmedit diff FILE";
constexpr std::string_view kMergeUsage = "olmedit merge BASE OURS THEIRS";

// The match is exact and heeds case, so "Check" is not a command here; CommandLike may still
// suggest one for it.
std::optional<Command> CommandNamed(std::string_view word) {
  for (const CommandName& name : kCommandNames) {
    if (name.word == word) return name.command;
  }
  return std::nullopt;
}

// How many letters one must add, remove, change or swap with the next to
// make one word of the other, case aside.
std::size_t TypingDistance(std::string_view one, std::string_view other) {
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  const std::size_t columns = other.size() + 1;
  // One flat table, row by row: cell (i, j) holds the cost of turning the first i letters of one
  // into the first j of other. "chek" against "check" takes 5 rows of 6 cells.
  std::vector<std::size_t> cost((one.size() + 1) * columns);
  const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
    return cost[i * columns + j];
  };
  // The edges are the cost against an empty word: i letters to remove, or j letters to add.
  for (std::size_t i = 0; i <= one.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= other.size(); ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= one.size(); ++i) {
    for (std::size_t j = 1; j <= other.size(); ++j) {
      const bool same = lower(one[i - 1]) == lower(other[j - 1]);
      // The cheapest of removing a letter, adding one, or changing one, the last being free when
      // the letters agree. "chek" becomes "check" at a cost of 1, the added c.
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (same ? 0 : 1)});
      // Two neighbours in swapped order cost 1 instead of two changes: "chekc" is 1 away from
      // "check". The tests for i and j above 1 come first because the indexes are unsigned and
      // would wrap.
      if (i > 1 && j > 1 && lower(one[i - 1]) == lower(other[j - 2]) &&
          lower(one[i - 2]) == lower(other[j - 1])) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(one.size(), other.size());
}

// The command a word not quite spelled as one looks like: "chek" for check.
std::optional<std::string_view> CommandLike(std::string_view word) {
  // Two slips reach far for short words: "dir" is 2 away from "diff", by one change and one added
  // letter. The first entry within the limit wins, not the nearest: "emport" is 1 from both export
  // and import, and gets export.
  constexpr std::size_t kMostSlips = 2;
  for (const CommandName& name : kCommandNames) {
    if (TypingDistance(word, name.word) <= kMostSlips) return name.word;
  }
  return std::nullopt;
}

std::string_view WordOf(Command command) {
  for (const CommandName& name : kCommandNames) {
    if (name.command == command) return name.word;
  }
  // Reached only for a command without an entry in the table, such as Edit.
  return "olmedit";
}

// An argument as a message quotes it.
std::string Shown(std::string_view argument) { return "'" + Printable(argument) + "'"; }

std::string FormatNames(std::span<const ExportFormat> formats) {
  std::string names;
  for (const ExportFormat& format : formats) {
    names += (names.empty() ? "" : ", ") + std::string(format.name);
  }
  return names;
}

// The result refers into the caller's span, and Finish keeps its address in the CommandLine, so
// the formats must outlive the parsed line.
const ExportFormat& FormatNamed(std::string_view name, std::span<const ExportFormat> formats) {
  for (const ExportFormat& format : formats) {
    if (format.name == name) return format;
  }
  throw UsageError("unknown export format " + Shown(name) + " (formats: " + FormatNames(formats) +
                   ")");
}

// A lone "-" and an empty argument are not options; both count as positional.
bool IsOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// Reads the arguments after the command's word (or all, for the editor).
class Parser {
 public:
  // The line's command must already be set, since it decides which options are accepted and what
  // the positional arguments mean.
  Parser(CommandLine& line, std::span<const ExportFormat> formats)
      : line_(line), formats_(formats) {}

  // Options may stand before, between or after the positional arguments, so nothing positional is
  // judged until Finish. The first "--" is dropped and ends the options; a second one is
  // positional.
  void Take(std::span<const std::string> arguments) {
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      const std::string& argument = arguments[i];
      if (!options_ended && argument == "--") {
        options_ended = true;
      } else if (!options_ended && IsOption(argument)) {
        // The index goes by reference because "--format F" uses up the following argument as well.
        TakeOption(argument, arguments, i);
      } else {
        positional_.push_back(argument);
      }
    }
    Finish();
  }

 private:
  void TakeOption(const std::string& option, std::span<const std::string> arguments,
                  std::size_t& i) {
    const Command command = line_.command;
    if (command == Command::Edit && option == "--no-mouse") {
      line_.mouse = false;
    } else if (command == Command::Check && option == "--json") {
      line_.json = true;
    } else if ((command == Command::Import || command == Command::Export) && option == "--force") {
      line_.force = true;
    } else if (command == Command::Export && option.starts_with("--format=")) {
      // 9 is the length of "--format=". When a format is given more than once, the last one
      // stands.
      format_name_ = option.substr(9);
    } else if (command == Command::Export && option == "--format") {
      if (i + 1 >= arguments.size()) throw UsageError("--format needs a format's name");
      // The next argument is taken as the name whatever it looks like: "--format --force" asks for
      // a format called "--force".
      format_name_ = arguments[++i];
    } else if (command == Command::Export && option.starts_with("--")) {
      // This branch must stay below those for --force and --format, or it would swallow them as
      // flags. An option with a single dash is not kept here but refused below.
      flags_.push_back(option);  // a flag of the format, checked once the format is known
    } else {
      const std::string where =
          command == Command::Edit ? "" : " for " + std::string(WordOf(command));
      throw UsageError("unknown option " + Shown(option) + where);
    }
  }

  // Runs once, after all arguments are sorted. Help and Version have cases only to complete the
  // switch, as ParseCommandLine returns before making a Parser for them.
  void Finish() {
    switch (line_.command) {
      case Command::Edit:
      case Command::Check: TakeDirectory(0); break;
      case Command::Export:
        TakeTarget(kExportUsage, "the new directory to write");
        RefuseAWorldFileName(line_.target);
        // The list of formats must not be empty, since front() of an empty span is undefined. The
        // format has to be chosen before CheckFormatFlags, which reads it.
        line_.format = format_name_ ? &FormatNamed(*format_name_, formats_) : &formats_.front();
        CheckFormatFlags();
        break;
      case Command::Import: TakeTarget(kImportUsage, "the directory of the text form"); break;
      case Command::Diff: TakeFiles(1, kDiffUsage); break;
      case Command::Merge: TakeFiles(3, kMergeUsage); break;
      case Command::Help:
      case Command::Version: break;
    }
  }

  void TakeTarget(std::string_view usage, std::string_view what) {
    if (positional_.empty()) {
      throw UsageError(std::string(WordOf(line_.command)) + " needs " + std::string(what) + ": " +
                       std::string(usage));
    }
    // An empty argument still counts as one given, so it gets its own message rather than the one
    // for a missing argument.
    if (positional_.front().empty()) {
      throw UsageError(std::string(WordOf(line_.command)) + " needs " + std::string(what) +
                       ", and '' names none: " + std::string(usage));
    }
    line_.target = positional_.front();
    // Index 0 was the target, so the world's directory can only be at index 1.
    TakeDirectory(1);
  }

  // Exactly count files, none of them ''.
  void TakeFiles(std::size_t count, std::string_view usage) {
    const std::string word(WordOf(line_.command));
    if (positional_.size() < count) {
      throw UsageError(word + " needs " +
                       (count == 1 ? "a file" : std::to_string(count) + " files") + ": " +
                       std::string(usage));
    }
    // The first argument beyond the count is the one quoted.
    if (positional_.size() > count)
      throw UsageError("too many arguments: " + Shown(positional_[count]));
    for (const std::string& file : positional_) {
      if (file.empty()) throw UsageError(word + ": '' names no file: " + std::string(usage));
    }
    line_.files = positional_;
  }

  // The world's directory, the positional argument at index first if any.
  void TakeDirectory(std::size_t first) {
    // For export, first is 1: two arguments are OUT and DIR, and a third is refused by name. With
    // no argument at index first, line_.directory keeps the value it had.
    if (positional_.size() > first + 1) {
      throw UsageError("too many arguments: " + Shown(positional_[first + 1]));
    }
    if (positional_.size() == first + 1) {
      if (positional_[first].empty()) {
        throw UsageError("DIR is '', which names no directory; '.' is the current one");
      }
      line_.directory = positional_[first];
    }
  }

  // An export named like one of the world's files would stand where the
  // editor makes that file, and its next save or compaction would fail.
  static void RefuseAWorldFileName(const std::string& target) {
    // Only the last part of the path is compared, without its trailing slashes: "out/map.dat//"
    // comes down to "map.dat" and is refused, whatever directory it lies in.
    std::string_view name = target;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) {
      name.remove_prefix(slash + 1);
    }
    // A copy in upper case for comparing, so that the message can quote the name as it was typed.
    std::string upper(name);
    for (char& character : upper) {
      character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    // The journal's own names all start so: the journal set aside among them.
    const bool journal = upper.starts_with("JOURNAL.");
    // The journal is matched by its beginning, the other names as a whole: "journal.old" is
    // refused, "map.data" is not.
    if (journal || std::find(std::begin(kWorldFileNames), std::end(kWorldFileNames), upper) !=
                       std::end(kWorldFileNames)) {
      throw UsageError("OUT may not be named " + Shown(name) +
                       ", a name of the world's own files: " + std::string(kExportUsage));
    }
  }

  void CheckFormatFlags() {
    for (const std::string& flag : flags_) {
      // Flags are compared whole with those the chosen format lists, so a flag of one format is an
      // error with another.
      const auto& known = line_.format->flags;
      if (std::find(known.begin(), known.end(), flag) == known.end()) {
        throw UsageError("unknown option " + Shown(flag) + " for export --format " +
                         std::string(line_.format->name));
      }
    }
    line_.format_flags = flags_;
  }

  CommandLine& line_;
  std::span<const ExportFormat> formats_;
  std::vector<std::string> positional_;
  std::vector<std::string> flags_;
  // Empty when no --format was given, which selects the default; an empty name that was given is
  // looked up like any other.
  std::optional<std::string> format_name_;
};

}  // namespace

std::string Printable(std::string_view text) {
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole. A backslash is not doubled,
    // so the result cannot be turned back into the original with certainty.
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      // The high four bits give the first digit and the low four the second: a newline, byte 10,
      // is shown as \x0a.
      shown += kHexDigits[byte >> 4];
      shown += kHexDigits[byte & 15];
    } else {
      shown += character;
    }
  }
  return shown;
}

CommandLine ParseCommandLine(std::span<const std::string> arguments,
                             std::span<const ExportFormat> formats) {
  CommandLine line;
  // --help and --version win wherever they stand before a "--".
  for (const std::string& argument : arguments) {
    // After "--" the words are names, so a file called --help can still be given.
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") line.command = Command::Help;
    // Help beats version in either order: it overwrites an earlier --version, and this test keeps
    // a later one from replacing it.
    if (argument == "--version" && line.command != Command::Help) line.command = Command::Version;
  }
  // Returns with the other arguments unread, so a mistake among them does not keep the help from
  // being shown.
  if (line.command != Command::Edit) return line;
  std::span<const std::string> rest = arguments;
  if (!rest.empty()) {
    // Only the first argument can be the command: in "--no-mouse check" the command stays Edit and
    // check is the directory.
    if (std::optional<Command> command = CommandNamed(rest.front())) {
      line.command = *command;
      rest = rest.subspan(1);
    }
  }
  // A first word that names no directory and is close to a command's name
  // was meant as the command: "cannot enter chek" would not say so. A path
  // (./chek) is a directory's name as typed.
  if (line.command == Command::Edit && !rest.empty() && !rest.front().empty() &&
      !IsOption(rest.front()) && rest.front().find('/') == std::string::npos) {
    std::error_code error;
    // The overload with an error code does not throw on a file system error; it answers false, and
    // the word is then treated as no directory.
    const bool directory = std::filesystem::is_directory(rest.front(), error);
    // Both must hold: a directory that really is called chek is opened, and a missing one unlike
    // any command goes on to the Parser as DIR.
    if (const std::optional<std::string_view> command = CommandLike(rest.front());
        command && !directory) {
      throw MistypedCommand("no directory " + Printable(rest.front()) + "; did you mean olmedit " +
                            std::string(*command) + "?");
    }
  }
  Parser(line, formats).Take(rest);
  return line;
}

std::string HelpText(std::span<const ExportFormat> formats) {
  std::ostringstream text;
  text << "Usage: olmedit [DIR]\n"
          "       olmedit check [--json] [DIR]\n"
          "       "
       << kExportUsage << "\n       " << kImportUsage << "\n       " << kDiffUsage << "\n       "
       << kMergeUsage
       << "\n"
          "       olmedit --help | --version\n"
          "\n"
          "The world editor of the OLM role-playing game engine. A world is two files in\n"
          "DIR, the current directory unless given: WORLD.DAT and MAP.DAT.\n"
          "\n"
          "  olmedit [DIR]      edit the world in DIR; a directory named like a command\n"
          "                     is reached as ./check\n"
          "  --no-mouse         the editor leaves clicks and drags to the terminal's own\n"
          "                     selection; so does OLMEDIT_NO_MOUSE=1 in the environment\n"
          "  check [DIR]        list what is wrong with the world; exit 0 when nothing is,\n"
          "                     1 when something is, 2 when the world cannot be read;\n"
          "                     --json prints the problems as a JSON array\n"
          "  export OUT [DIR]   write the world into OUT, a new directory, in format F:\n";
  // Iterates by reference because the default is recognised by its address: it is the first
  // element, the same one that Finish falls back on.
  for (const ExportFormat& format : formats) {
    std::string name(format.name);
    for (std::string_view flag : format.flags) name += " [" + std::string(flag) + "]";
    // Pads to 7 columns, or to one more than the name when it is longer, so a space always parts
    // it from the summary: 4 letters fill up to 7, 9 letters to 10.
    name.resize(std::max<std::size_t>(name.size() + 1, 7), ' ');
    text << "                       " << name << format.summary
         << (&format == &formats.front() ? " (default)" : "") << "\n";
  }
  text << "                     --force replaces OUT when an earlier export made it\n"
          "  import IN [DIR]    make WORLD.DAT and MAP.DAT in DIR from the text form in\n"
          "                     IN; --force replaces the files that are there\n"
          "  diff FILE          print WORLD.DAT or MAP.DAT as lines of text, for git\n"
          "  merge BASE OURS THEIRS\n"
          "                     merge two versions of WORLD.DAT or MAP.DAT into OURS, for\n"
          "                     git; exit 1 with the conflicts listed, 2 when a file\n"
          "                     cannot be merged\n"
          "  --help             print this and exit\n"
          "  --version          print the version and exit\n"
          "\n"
          "olmedit(1) tells the keys, the text form and the file formats.\n";
  return text.str();
}

std::string VersionText() { return std::string("olmedit ") + OLMEDIT_VERSION + "\n"; }
