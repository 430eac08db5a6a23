// What the Run and Restore commands share: how a command ends, and how it
// tells the user.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "fileio/command_lock.h"
#include "fileio/file_identity.h"
#include "fileio/filerec.h"
#include "port/window_surface.h"
#include "repair/commands.h"

// Where a command ends: its outcome, the message the user sees when it is not
// the outcome's own, and the system's reason when a file operation failed.
template <typename Outcome>
struct CommandStop {
  Outcome outcome;
  const char* message = nullptr;  // nullptr: the outcome's designed message
  int error = 0;
  std::string reason = {};  // where there is no system error: what the command found (the writer's name)
};

// Ends a command's account: the system's reason in the log before the
// designed message, which joins the messages. Gives the reason's text ("" when
// there is none).
std::string EndAccount(ProgressPort& ui, const char* message, int error, const std::string& found,
                       std::vector<std::string>& messages);

// Ends a command where `stop` says, with the outcome's message unless it names another.
template <typename Report, typename Outcome>
void EndCommand(ProgressPort& ui, const CommandStop<Outcome>& stop, Report& report) {
  report.outcome = stop.outcome;
  report.reason = EndAccount(ui, stop.message ? stop.message : Describe(stop.outcome).message, stop.error, stop.reason,
                             report.messages);
}

enum class LockOutcome { Taken, Busy, Cancelled };

// One command at a time on a video: waits the bounded time for another,
// keeping the window painting. A lock that cannot be taken at all (no such
// file) lets the command go on, and its own open says why.
LockOutcome LockForCommand(ProgressPort& ui, CommandLock& lock, const std::string& path);

// A command from its request to its report: its steps unless there is no
// file to take them on, then the end of its account.
// The command holds the video's lock from its first look to its last write.
template <typename Command, typename Report, typename Outcome>
Report Perform(const CommandRequest& request, ProgressPort& ui, Outcome noFileName) {
  Report report;
  Command command(request, ui, report);
  CommandStop<Outcome> stop{noFileName};
  if (!request.path.empty() && SpecialFileAt(request.path)) {
    // Not even opened: reading a FIFO or a device would wait or read nothing.
    stop = {Outcome::NotRegularFile};
  } else if (!request.path.empty()) {
    CommandLock lock;
    switch (LockForCommand(ui, lock, request.path)) {
      case LockOutcome::Taken:
        stop = command.Go();
        break;
      case LockOutcome::Busy:
        stop = {Outcome::Busy};
        break;
      case LockOutcome::Cancelled:
        stop = {Outcome::Cancelled};
        break;
    }
  }
  EndCommand(ui, stop, report);
  return report;
}

// Other processes that hold the open video for writing, named in the log and
// given as "name (pid N), ..."; "" for none. A search that cannot be certain
// (processes we may not look into, a network or FUSE file system) is logged,
// `unknown` gets why, and the file itself is watched (unless `quiet`, once
// the command has watched it): a recording at work it shows is given as what
// showed it ("modified 2.0 s ago").
std::string OtherWritersOf(ProgressPort& ui, FileRec* video, std::string& unknown, bool quiet = false);

// Said with the end's message, in its box and on the command line's standard
// error: a backup put in the state folder for a folder that takes no new
// file, and where; a time not read or not kept, and why; that writers could
// not be checked, and why. Each a line as the log writes it (a designed text, a
// value after it).
std::vector<std::string> EndNotes(const RunReport& report);
std::vector<std::string> EndNotes(const RestoreReport& report);

// Compares the video's identity now with the one taken at the start, and logs
// how it changed. True when it is the same file, unchanged.
bool StillTheSame(ProgressPort& ui, FileRec* video, bool identityRead, const FileIdentity& before);

// Puts the time to keep back after a write, and says so where it is the one
// the backup recorded rather than the video's own (`read`); with `sayResult`
// the log gives 1 or 0 first. False when it could not be set, or the file
// system did not keep it (`why` says why).
bool PutTimeBack(ProgressPort& ui, FileRec* video, const timespec& kept, const timespec& read, std::string* why,
                 bool sayResult);

// Logs the video's modification time as it was read.
void LogFileTime(ProgressPort& ui, const timespec& time);
