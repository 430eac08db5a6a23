#include "cli/cli.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/terminal_surface.h"
#include "port/format.h"
#include "repair/command_support.h"
#include "repair/report_json.h"
#include "version/version.h"

namespace {

constexpr const char* kHelpHead = R"(Usage: vantrolisca-cli [OPTIONS] COMMAND FILE...

Measures the real play time of Matroska/WebM videos from their last Cluster
and repairs the stored Duration, one file after another.

Commands:
  check FILE...    measure and show; write nothing
  fix FILE...      measure and write the Duration in place (rewrite it, or add
                   one where there is none and the head has room); before a
                   file's first change its old bytes are saved in
                   FILE.Vantrolisca
  fix --output COPY FILE
                   write a repaired copy of FILE to COPY (which must not
                   exist), FILE left as it is: for a head with no room for a
                   Duration, a new head, then FILE's bytes from the first
                   Cluster on (shared with FILE where the file system clones
                   blocks); no backup is made
  restore FILE...  write the bytes saved in FILE.Vantrolisca back, only into
                   the file they came from (not one made again under the
                   name, nor one cut or changed since the fix)

Backups: beside another file's backup a fix makes FILE.2.Vantrolisca (.3.,
...); a link's lie beside its target; a name too long for the suffix keeps
them in $XDG_STATE_HOME/Vantrolisca/backups/ (~/.local/state/...). A note on
standard error, and --json "backup_path", say where one is not FILE.Vantrolisca.

Options:
  --no-keep-time   let the write change the file's modification time
                   (by default it is kept)
  --json           one JSON object per file and line, instead of text
  --log            print the log lines to standard error, each after "log: "
  --output COPY    with fix and one FILE: write the repaired copy to COPY
  -h, --help       show this help and exit
  -V, --version    show the version and exit
  --               end of options: later arguments are files

Output:
  Standard output has a line for each file that ended well:
    FILE: measured H:MM:SS.mmm, stored H:MM:SS.mmm: WHAT
  ("stored none" where the file holds no Duration). A file that did not end
  well gives the same line on standard error, after "vantrolisca-cli: ";
  warnings and notes go there too. With --json, standard output has one JSON
  object for every file, its outcome and the messages the window would show.
  A directory is not searched: name the files. Backup files (*.Vantrolisca)
  named among them, as a glob does, are skipped with a note (and with --json
  an object of their own); naming only backups is a usage error. While a large
  file is measured, a progress bar is drawn on standard error when that is a
  terminal.

Outcomes (--json "outcome"; a check, which never writes, leaves out
"nothing written"):
)";

constexpr const char* kHelpTail = R"(
Exit status:
  0  every file ended well, and check found none that needs repair
  1  some file did not end well (a failure above, or a directory)
  2  usage error: unknown command or option, no files, or only backups
     (FILE.Vantrolisca) named and no video
  3  check only: no file failed, and some file needs repair (a Duration
     would be rewritten or added)
  4  nothing failed but for files to try again later: another process was
     writing one (outcome recording), or another command held it (busy)
)";

// A backup among the names, as a glob gives them: passed over, neither well
// nor failed, not counted in the exit status.
constexpr char kBackupSkipped[] = "a backup of Vantrolisca (info file), skipped";

// The outcomes as they are, from the one table that names them.
std::string HelpText() {
  std::string text = kHelpHead;
  const auto line = [&text](std::string name, const char* how, const char* commands, const char* detail) {
    name.resize(std::max<size_t>(name.size() + 1, 23), ' ');
    text += "  " + name + how + ", " + commands + ": " + detail + "\n";
  };
  const auto row = [&line](const OutcomeText& o, const char* commands) {
    line(o.name, o.endedWell ? "ends well" : "failure", commands, o.detail);
  };
  // What any command meets before it looks into the file: said once, for all.
  const auto anyCommand = [](RunOutcome o) { return o == RunOutcome::NoFileName || o == RunOutcome::NotRegularFile; };
  for (RunOutcome o : AllRunOutcomes()) {
    if (anyCommand(o)) continue;
    const bool checkOnly = o == RunOutcome::Checked || o == RunOutcome::CheckedAddable;
    const bool fixOnly = o == RunOutcome::OpenForWriteFailed || o == RunOutcome::BackupFailed ||
                         o == RunOutcome::Rewritten || o == RunOutcome::RewriteIncomplete || o == RunOutcome::Added ||
                         o == RunOutcome::Copied || o == RunOutcome::CopyFailed || o == RunOutcome::Cancelled;
    row(Describe(o), checkOnly ? "check" : fixOnly ? "fix" : "check and fix");
  }
  for (RestoreOutcome o : AllRestoreOutcomes())
    if (o != RestoreOutcome::NoFileName && o != RestoreOutcome::NotRegularFile) row(Describe(o), "restore");
  for (RunOutcome o : AllRunOutcomes())
    if (anyCommand(o)) row(Describe(o), "all");
  line("is_directory", "failure", "all", "a directory, skipped");
  line("skipped_backup", "skipped", "all", kBackupSkipped);
  return text + kHelpTail;
}

enum class Command { Check, Fix, Restore };

struct Arguments {
  Command command = Command::Check;
  const char* commandName = "";
  bool json = false;
  bool log = false;
  bool keepTime = true;
  bool help = false;
  bool version = false;
  std::string output;  // --output: a repaired copy of the one FILE
  std::vector<std::string> files;
  std::string error;  // non-empty: a usage error
};

// Takes one option; false for one it does not know.
bool TakeOption(std::string_view arg, Arguments& a) {
  if (arg == "-h" || arg == "--help") {
    a.help = true;
  } else if (arg == "-V" || arg == "--version") {
    a.version = true;
  } else if (arg == "--json") {
    a.json = true;
  } else if (arg == "--log") {
    a.log = true;
  } else if (arg == "--no-keep-time") {
    a.keepTime = false;
  } else {
    return false;
  }
  return true;
}

// --output COPY or --output=COPY; the name is the next argument `next` in the
// first spelling (`i` steps past it).
void TakeOutput(std::string_view arg, const char* next, Arguments& a, int& i) {
  if (arg != "--output") {
    a.output = arg.substr(std::string_view("--output=").size());
  } else if (next != nullptr) {
    a.output = next;
    ++i;
  }
  if (a.output.empty() && a.error.empty()) a.error = "--output needs the name of the copy";
}

// The command a word names; the usage error where it names none.
void TakeCommand(const std::string& command, Arguments& a) {
  if (command == "check") {
    a.command = Command::Check;
  } else if (command == "fix") {
    a.command = Command::Fix;
  } else if (command == "restore") {
    a.command = Command::Restore;
  } else {
    a.error = "unknown command '" + command + "': use check, fix or restore";
  }
}

// The command (nullptr: none was named) and what it takes: files, and with
// --output the one FILE of fix.
void TakeCommandAndFiles(const std::string* command, Arguments& a) {
  if (command == nullptr) {
    a.error = "no command: use check, fix or restore";
  } else {
    TakeCommand(*command, a);
  }
  if (a.error.empty() && a.files.empty()) a.error = "no files named";
  if (a.error.empty() && !a.output.empty() && (a.command != Command::Fix || a.files.size() != 1))
    a.error = "--output goes with fix and one FILE";
  a.commandName = a.command == Command::Check ? "check" : a.command == Command::Fix ? "fix" : "restore";
}

Arguments Parse(int argc, char** argv) {
  Arguments a;
  std::string command;
  bool haveCommand = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--output" || arg.starts_with("--output="))) {
      TakeOutput(arg, i + 1 < argc ? argv[i + 1] : nullptr, a, i);
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      if (!TakeOption(arg, a) && a.error.empty()) a.error = "unknown option '" + std::string(arg) + "'";
    } else if (!haveCommand) {
      command = arg;
      haveCommand = true;
    } else {
      a.files.emplace_back(arg);
    }
  }
  if (a.error.empty()) TakeCommandAndFiles(haveCommand ? &command : nullptr, a);
  return a;
}

struct FileResult {
  std::string path;
  std::string outcome;
  bool ok = false;
  bool needsRepair = false;  // check found a Duration to rewrite or add
  bool later = false;        // refused for now: a writer at work, or another command
  bool skipped = false;      // a backup among the names: no video, not counted
  std::string what;          // what was done, for the text line
  std::vector<std::string> messages;
  std::vector<std::string> warnings;
  std::string note;  // where the backup lies, when not beside the video
  std::optional<RunReport> run;
  std::optional<RestoreReport> restore;
};

// The Vantrolisca info file beside a video, as `*` hands it over with the
// videos: named like one and not a Matroska file itself.
bool IsBackupFile(const std::string& path) {
  constexpr std::string_view kSuffix = ".Vantrolisca";
  if (path.size() <= kSuffix.size() || path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;  // reported as what it is
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  // An EBML header first: a video, whatever its name.
  return !in.read(magic, sizeof magic) || std::memcmp(magic, "\x1A\x45\xDF\xA3", 4) != 0;
}

// Where the backup lies, when it is not FILE.Vantrolisca: a long name's in
// the state folder, a link's beside its target, a second one of the name.
std::string BackupNote(const std::string& path, const std::string& backup) {
  if (backup.empty() || backup == path + ".Vantrolisca") return {};
  return "backup in " + backup;
}

// What the report says beyond the outcome, in English for the terminal.
template <typename Report>
std::vector<std::string> Warnings(const Report& r, bool timeNotRead) {
  std::vector<std::string> warnings;
  if (timeNotRead) warnings.push_back("the modification time could not be read: " + r.timeReason);
  if (r.timeNotSetBack) warnings.push_back("the modification time could not be kept: " + r.timeReason);
  if (!r.writersUnknown.empty())
    warnings.push_back("writers could not be checked (" + r.writersUnknown + "): the file was watched for changes");
  return warnings;
}

// The texts of the window's boxes: the messages, then what its last box says with them.
std::vector<std::string> WithNotes(std::vector<std::string> messages, const std::vector<std::string>& notes) {
  messages.insert(messages.end(), notes.begin(), notes.end());
  return messages;
}

// A path for one line of text: a control character would break the line.
std::string LinePath(const std::string& path) {
  std::string line = path;
  std::replace_if(
      line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
  return line;
}

FileResult Handle(TerminalSurface& surface, Command command, const CommandRequest& request) {
  const std::string& path = request.path;
  FileResult r;
  r.path = path;
  if (IsBackupFile(path)) {
    r.outcome = "skipped_backup";
    r.skipped = true;
    r.what = kBackupSkipped;
    return r;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    r.outcome = "is_directory";
    r.what = "is a directory, skipped (name the files in it, e.g. DIR/*.mkv)";
    return r;
  }
  surface.BeginFile(LinePath(path));
  if (command == Command::Restore) {
    r.restore = RestoreCommand(request, surface);
    r.messages = WithNotes(r.restore->messages, EndNotes(*r.restore));
    r.outcome = Describe(r.restore->outcome).name;
    r.ok = Describe(r.restore->outcome).endedWell;
    r.what = RestoreDetail(*r.restore);
    r.later = r.restore->outcome == RestoreOutcome::Recording || r.restore->outcome == RestoreOutcome::Busy;
    r.warnings = Warnings(*r.restore, r.restore->timeNotRead);
  } else {
    r.run = RunCommand(request, surface);
    r.messages = WithNotes(r.run->messages, EndNotes(*r.run));
    r.outcome = Describe(r.run->outcome).name;
    r.ok = Describe(r.run->outcome).endedWell;
    r.needsRepair = r.run->outcome == RunOutcome::Checked || r.run->outcome == RunOutcome::CheckedAddable;
    r.what = RunDetail(*r.run, request.checkOnly);
    r.later = r.run->outcome == RunOutcome::Recording || r.run->outcome == RunOutcome::Busy;
    r.warnings = Warnings(*r.run, false);
  }
  r.note = BackupNote(path, r.run ? r.run->backupPath : r.restore->backupPath);
  surface.EndFile();
  return r;
}

// The stored time in English: the window's label says "no Duration" in Japanese.
std::string StoredText(const RunReport& run) {
  if (run.noDuration) return "none";
  return run.playTimeText.empty() ? "-" : run.playTimeText;
}

// English only: the window's Japanese messages are in the JSON `messages`.
std::string TextLine(const FileResult& r) {
  std::string line = LinePath(r.path);
  line.append(": ");
  if (r.run && !r.run->lastTimeText.empty()) {
    line.append("measured ").append(r.run->lastTimeText);
    line.append(", stored ").append(StoredText(*r.run)).append(": ");
  }
  line.append(r.what);
  return line;
}

std::string JsonLine(const char* command, const FileResult& r) {
  const ReportEntry entry{
      r.path, r.outcome, r.ok, r.what, r.messages, r.run ? &*r.run : nullptr, r.restore ? &*r.restore : nullptr};
  return ReportJson(command, entry);
}

}  // namespace

int CliMain(int argc, char** argv, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  const Arguments args = Parse(argc, argv);
  if (args.help) {
    out << HelpText() << std::flush;
    return 0;
  }
  if (args.version) {
    out << kVersionText << '\n' << std::flush;
    return 0;
  }
  if (!args.error.empty()) {
    err << "vantrolisca-cli: " << args.error << "\nTry 'vantrolisca-cli --help'.\n" << std::flush;
    return 2;
  }

  // Trace lines are the window's business; standard output carries our lines only.
  SetTraceSink(DiscardTrace);
  TerminalSurface::Options options;
  options.log = args.log;
  options.progressBar = errIsTerminal;
  TerminalSurface surface(err, options);
  bool allWell = true;
  bool onlyLater = true;  // every failure so far is one to try again later
  bool needsRepair = false;
  const std::string me = "vantrolisca-cli: ";
  size_t videos = 0;  // names that were not skipped as backups
  for (const auto& path : args.files) {
    const FileResult r =
        Handle(surface, args.command, {path, args.command == Command::Check, args.keepTime, args.output});
    if (!r.skipped) {
      ++videos;
      allWell = allWell && r.ok;
      onlyLater = onlyLater && (r.ok || r.later);
      needsRepair = needsRepair || r.needsRepair;
    }
    // Flushed per file, so that a script reading the lines sees each as it ends.
    if (args.json) out << JsonLine(args.commandName, r) << '\n' << std::flush;
    if (!r.ok) {
      err << me << TextLine(r) << '\n' << std::flush;
    } else if (!args.json) {
      out << TextLine(r) << '\n' << std::flush;
    }
    if (!r.note.empty()) err << me << LinePath(path) << ": note: " << LinePath(r.note) << '\n' << std::flush;
    for (const auto& warning : r.warnings)
      err << me << LinePath(path) << ": warning: " << warning << '\n' << std::flush;
  }
  // Only backups named (restore a.mkv.Vantrolisca, a natural slip): nothing
  // was done, and a script must not take it for success.
  if (videos == 0) {
    err << me << "no video named, only backups of Vantrolisca: name the videos they belong to\n"
        << "Try 'vantrolisca-cli --help'.\n"
        << std::flush;
    return 2;
  }
  if (!allWell) return onlyLater ? 4 : 1;
  return needsRepair ? 3 : 0;
}
