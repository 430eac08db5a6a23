// The window's side of the two commands: the request from its boxes, the
// account shown on it.
#include "app/window_commands.h"

#include "repair/command_support.h"

namespace {

CommandRequest RequestFrom(WindowSurface& ui) {
  // The name and both options are taken once: edits during the run change nothing.
  return {ui.GetFileName(), ui.NotWriteChecked(), ui.KeepUpdateChecked()};
}

// The system's reason, where there is one, belongs to the end's message, the
// last, and so does what is said with the end (a command stopped by the
// user's wish has no message: its notes come alone).
template <typename Report>
void ShowMessages(WindowSurface& ui, const Report& report, const std::string& file) {
  const std::vector<std::string>& messages = report.messages;
  const std::vector<std::string> notes = EndNotes(report);
  for (size_t i = 0; i + 1 < messages.size(); ++i) ui.ShowFileMessage(messages[i], "", file);
  if (!messages.empty()) {
    ui.ShowEndMessage(messages.back(), report.reason, notes, file);
  } else {
    for (const std::string& note : notes) ui.ShowFileMessage(note, "", file);
  }
}

}  // namespace

RunReport RunFromWindow(WindowSurface& ui) {
  const CommandRequest request = RequestFrom(ui);
  if (!request.path.empty()) {
    ui.ClearLog();
    // Nothing of an earlier file's result stays on show while this one runs.
    ui.ShowLastTime("");
    ui.ShowPlayTime("");
    ui.ShowProgress(0);
    ui.SetStage(-1);
  }
  RunReport report = RunCommand(request, ui);
  if (!report.lastTimeText.empty()) ui.ShowLastTime(report.lastTimeText);
  if (!report.playTimeText.empty()) ui.ShowPlayTime(report.playTimeText);
  // No room in place for a time that was measured: the box offers a repaired copy.
  const bool offer = report.outcome == RunOutcome::NoRoom && report.measured && !request.checkOnly &&
                     !report.messages.empty() && report.reason.empty();
  if (!offer) {
    ShowMessages(ui, report, request.path);
    if (report.forgetName) ui.SetFileName("");
    return report;
  }
  for (size_t i = 0; i + 1 < report.messages.size(); ++i) ui.ShowFileMessage(report.messages[i], "", request.path);
  CommandRequest copy = request;
  copy.output = ui.OfferCopy(report.messages.back(), EndNotes(report), request.path);
  if (copy.output.empty()) return report;
  RunReport copied = RunCommand(copy, ui);
  ShowMessages(ui, copied, copy.output);
  return copied;
}

RestoreReport RestoreFromWindow(WindowSurface& ui) {
  const CommandRequest request = RequestFrom(ui);
  if (!request.path.empty()) ui.ClearLog();
  RestoreReport report = RestoreCommand(request, ui);
  ShowMessages(ui, report, request.path);
  return report;
}
