#include "cli/cli.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/json_text.h"
#include "cli/terminal_surface.h"
#include "port/format.h"
#include "version/version.h"

namespace {

constexpr const char* kHelp = R"(Usage: vantrolisca-cli [OPTIONS] COMMAND FILE...

Measures the real play time of Matroska/WebM videos from their last Cluster
and repairs the stored Duration, one file after another.

Commands:
  check FILE...    measure and show; write nothing
  fix FILE...      measure and rewrite the stored Duration in place; before a
                   file's first rewrite its old Duration bytes are saved in
                   FILE.Vantrolisca
  restore FILE...  write the bytes saved in FILE.Vantrolisca back

Options:
  --no-keep-time   let the write change the file's modification time
                   (by default it is kept)
  --json           one JSON object per file and line, instead of text
  --log            print the log lines to standard error, each after "log: "
  -h, --help       show this help and exit
  -V, --version    show the version and exit
  --               end of options: later arguments are files

Each file gives one line on standard output:
  FILE: measured H:MM:SS.mmm, stored H:MM:SS.mmm: WHAT | MESSAGE | ...
The times appear once a Duration was found; the MESSAGE texts are those the
window shows in its message boxes. A directory is not searched: name the
files. While a large file is measured, a progress bar is drawn on standard
error when that is a terminal.

Exit status:
  0  every file ended well: checked, fixed, restored, or no repair needed
     (a finalised file, or a Duration that already holds the measured time)
  1  some file did not: not opened, not Matroska, no Duration, no block in
     the last Cluster, not writable, no backup possible, changed while
     measured, incomplete write, no usable info file, a directory
  2  usage error: unknown command or option, no files
)";

enum class Command { Check, Fix, Restore };

struct Arguments {
  Command command = Command::Check;
  const char* commandName = "";
  bool json = false;
  bool log = false;
  bool keepTime = true;
  bool help = false;
  bool version = false;
  std::vector<std::string> files;
  std::string error;  // non-empty: a usage error
};

Arguments Parse(int argc, char** argv) {
  Arguments a;
  std::string command;
  bool haveCommand = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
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
      } else if (a.error.empty()) {
        a.error = "unknown option '" + std::string(arg) + "'";
      }
    } else if (!haveCommand) {
      command = arg;
      haveCommand = true;
    } else {
      a.files.emplace_back(arg);
    }
  }
  if (!a.error.empty()) return a;
  if (!haveCommand) {
    a.error = "no command: use check, fix or restore";
  } else if (command == "check") {
    a.command = Command::Check;
  } else if (command == "fix") {
    a.command = Command::Fix;
  } else if (command == "restore") {
    a.command = Command::Restore;
  } else {
    a.error = "unknown command '" + command + "': use check, fix or restore";
  }
  if (a.error.empty() && a.files.empty()) a.error = "no files named";
  a.commandName = a.command == Command::Check ? "check" : a.command == Command::Fix ? "fix" : "restore";
  return a;
}

struct FileResult {
  std::string path;
  std::string outcome;
  bool ok = false;
  std::string what;  // what was done, for the text line
  std::vector<std::string> messages;
  std::optional<RunReport> run;
  std::optional<RestoreReport> restore;
};

// The table's account, with what only the report knows.
std::string RunWhat(const RunReport& r) {
  std::string what = Describe(r.outcome).detail;
  if (r.outcome == RunOutcome::Rewritten) what += r.backupMade ? ", backup made" : ", earlier backup kept";
  if (!r.reason.empty()) what += ": " + r.reason;
  return what;
}

std::string RestoreWhat(const RestoreReport& r) {
  std::string what = Describe(r.outcome).detail;
  if (!r.reason.empty()) what += ": " + r.reason;
  return what;
}

FileResult Handle(TerminalSurface& surface, Command command, const CommandRequest& request) {
  const std::string& path = request.path;
  FileResult r;
  r.path = path;
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    r.outcome = "is_directory";
    r.what = "is a directory, skipped (name the files in it, e.g. DIR/*.mkv)";
    return r;
  }
  surface.BeginFile();
  if (command == Command::Restore) {
    r.restore = RestoreCommand(request, surface);
    r.messages = r.restore->messages;
    r.outcome = Describe(r.restore->outcome).name;
    r.ok = Describe(r.restore->outcome).endedWell;
    r.what = RestoreWhat(*r.restore);
  } else {
    r.run = RunCommand(request, surface);
    r.messages = r.run->messages;
    r.outcome = Describe(r.run->outcome).name;
    r.ok = Describe(r.run->outcome).endedWell;
    r.what = RunWhat(*r.run);
  }
  surface.EndFile();
  return r;
}

std::string TextLine(const FileResult& r) {
  // A control character in a name would break the one line per file.
  std::string line = r.path;
  std::replace_if(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
  line += ": ";
  if (r.run && !r.run->lastTimeText.empty()) {
    const auto orDash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
    line += "measured " + orDash(r.run->lastTimeText) + ", stored " + orDash(r.run->playTimeText) + ": ";
  }
  line += r.what;
  for (const auto& m : r.messages) line += " | " + m;
  return line;
}

class JsonObject {
 public:
  void Add(const char* name, const std::string& value) {
    if (text_.size() > 1) text_ += ',';
    text_ += JsonString(name) + ":" + value;
  }
  std::string Close() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

std::string JsonLine(const char* command, const FileResult& r) {
  const std::string null = "null";
  const RunReport* run = r.run ? &*r.run : nullptr;
  const RestoreReport* restore = r.restore ? &*r.restore : nullptr;
  const bool adding = run && run->kind == ChangeKind::Addition;     // a Duration where there was none
  const bool found = run && run->durationPos != 0 && !adding;       // the run found a Duration
  const bool shown = run && !run->lastTimeText.empty();             // the measurement was shown
  const bool saved = restore && restore->durationLength != 0;       // the info file was read
  const bool computed = (found && run->outcome != RunOutcome::NotMeasured) || adding;
  const bool savedRegion = restore && restore->region;

  JsonObject o;
  o.Add("path", JsonString(r.path));
  o.Add("command", JsonString(command));
  o.Add("outcome", JsonString(r.outcome));
  o.Add("ok", r.ok ? "true" : "false");
  o.Add("detail", JsonString(r.what));
  o.Add("measured_ticks", shown ? std::to_string(run->lastTime) : null);
  o.Add("measured_seconds", shown ? JsonNumber(run->lastSeconds) : null);
  o.Add("measured_text", shown ? JsonString(run->lastTimeText) : null);
  o.Add("stored_seconds", found ? JsonNumber(run->storedSeconds) : null);
  o.Add("stored_text", shown ? JsonString(run->playTimeText) : null);
  // Each track's latest end and where it came from, so a user can see why.
  std::string ends = "[";
  for (const TrackEnd& e : shown ? run->trackEnds : std::vector<TrackEnd>{}) {
    JsonObject t;
    t.Add("track", std::to_string(e.track));
    t.Add("end_seconds", JsonNumber(static_cast<double>(e.endNs) / 1e9));
    t.Add("from", JsonString(EndSourceName(e.source)));
    t.Add("never_played", std::to_string(e.neverPlayed));
    if (ends.size() > 1) ends += ',';
    ends += t.Close();
  }
  o.Add("ends", shown ? ends + "]" : null);
  o.Add("timecode_scale", shown ? std::to_string(run->timeCodeScale) : null);
  o.Add("duration_pos", found || adding ? std::to_string(run->durationPos)
                        : saved         ? std::to_string(restore->durationPos)
                                        : null);
  o.Add("duration_length", found || adding ? std::to_string(run->durationLength)
                           : saved         ? std::to_string(restore->durationLength)
                                           : null);
  o.Add("old_bytes", found ? JsonString(HexBytes(run->oldBytes, std::min<uint32_t>(run->durationLength, 8))) : null);
  o.Add("new_bytes", computed ? JsonString(HexBytes(run->newBytes, run->durationLength))
                     : saved && !savedRegion
                         ? JsonString(HexBytes(restore->bytes, std::min<uint32_t>(restore->durationLength, 8)))
                         : null);
  // Where a Duration was added: the room, and the region with its bytes before and after
  // (for restore, the bytes put back are the region's new bytes).
  o.Add("room", adding ? JsonString(run->room) : null);
  const auto regionBytes = [](const std::vector<uint8_t>& b) { return JsonString(HexBytes(b.data(), b.size())); };
  o.Add("region_pos", adding ? std::to_string(run->regionPos)
                      : savedRegion ? std::to_string(restore->regionPos)
                                    : null);
  o.Add("region_length", adding ? std::to_string(run->regionOld.size())
                         : savedRegion ? std::to_string(restore->regionBytes.size())
                                       : null);
  o.Add("region_old_bytes", adding ? regionBytes(run->regionOld) : null);
  o.Add("region_new_bytes", adding ? regionBytes(run->regionNew) : savedRegion ? regionBytes(restore->regionBytes) : null);
  o.Add("written", (run ? run->written : restore && restore->written) ? "true" : "false");
  o.Add("backup_made", run && run->backupMade ? "true" : "false");
  std::string messages = "[";
  for (const auto& m : r.messages) {
    if (messages.size() > 1) messages += ',';
    messages += JsonString(m);
  }
  o.Add("messages", messages + "]");
  const std::string& reason = run ? run->reason : restore ? restore->reason : std::string();
  o.Add("reason", reason.empty() ? null : JsonString(reason));
  return o.Close();
}

}  // namespace

int CliMain(int argc, char** argv, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  const Arguments args = Parse(argc, argv);
  if (args.help) {
    out << kHelp << std::flush;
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
  for (const auto& path : args.files) {
    const FileResult r = Handle(surface, args.command, {path, args.command == Command::Check, args.keepTime});
    allWell = allWell && r.ok;
    // Flushed per file, so that a script reading the lines sees each as it ends.
    out << (args.json ? JsonLine(args.commandName, r) : TextLine(r)) << '\n' << std::flush;
  }
  return allWell ? 0 : 1;
}
