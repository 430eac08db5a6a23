// The window's side of the two commands: the request from its boxes, the
// account shown on it.
#include "app/window_commands.h"

namespace {

CommandRequest RequestFrom(WindowSurface& ui) {
  // The name and both options are taken once: edits during the run change nothing.
  return {ui.GetFileName(), ui.NotWriteChecked(), ui.KeepUpdateChecked()};
}

// The system's reason, where there is one, belongs to the end's message, the last.
void ShowMessages(WindowSurface& ui, const std::vector<std::string>& messages, const std::string& reason,
                  const std::string& file) {
  for (size_t i = 0; i < messages.size(); ++i)
    ui.ShowFileMessage(messages[i], i + 1 == messages.size() ? reason : "", file);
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
    ShowMessages(ui, report.messages, report.reason, request.path);
    if (report.forgetName) ui.SetFileName("");
    return report;
  }
  ShowMessages(ui, {report.messages.begin(), report.messages.end() - 1}, "", request.path);
  CommandRequest copy = request;
  copy.output = ui.OfferCopy(report.messages.back(), request.path);
  if (copy.output.empty()) return report;
  RunReport copied = RunCommand(copy, ui);
  ShowMessages(ui, copied.messages, copied.reason, copy.output);
  return copied;
}

RestoreReport RestoreFromWindow(WindowSurface& ui) {
  const CommandRequest request = RequestFrom(ui);
  if (!request.path.empty()) ui.ClearLog();
  RestoreReport report = RestoreCommand(request, ui);
  ShowMessages(ui, report.messages, report.reason, request.path);
  return report;
}
