// What the Run and Restore commands share: how a command ends, and how it
// tells the user.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "port/window_surface.h"
#include "repair/commands.h"

// Where a command ends: its outcome, the message the user sees when it is not
// the outcome's own, and the system's reason when a file operation failed.
template <typename Outcome>
struct CommandStop {
  Outcome outcome;
  const char* message = nullptr;  // nullptr: the outcome's designed message
  int error = 0;
};

// Ends a command's account: the system's reason in the log before the
// designed message, which joins the messages. Gives the reason's text ("" when
// there is none).
std::string EndAccount(ProgressPort& ui, const char* message, int error, std::vector<std::string>& messages);

// Ends a command where `stop` says, with the outcome's message unless it names another.
template <typename Report, typename Outcome>
void EndCommand(ProgressPort& ui, const CommandStop<Outcome>& stop, Report& report) {
  report.outcome = stop.outcome;
  report.reason = EndAccount(ui, stop.message ? stop.message : Describe(stop.outcome).message, stop.error,
                             report.messages);
}

// A command from its request to its report: its steps unless there is no
// file to take them on, then the end of its account.
template <typename Command, typename Report, typename Outcome>
Report Perform(const CommandRequest& request, ProgressPort& ui, Outcome noFileName) {
  Report report;
  Command command(request, ui, report);
  const CommandStop<Outcome> stop = request.path.empty() ? CommandStop<Outcome>{noFileName} : command.Go();
  EndCommand(ui, stop, report);
  return report;
}

// Logs the video's modification time as it was read.
void LogFileTime(ProgressPort& ui, const timespec& time);
