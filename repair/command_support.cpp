#include "repair/command_support.h"

#include "fileio/filerec.h"
#include "measure/format.h"
#include "measure/texts.h"
#include "repair/makeformat.h"

std::string TellStop(WindowSurface& ui, const char* message, int error) {
  const std::string reason = FailureReason(error);
  // A message shown further down (the info file's) came with its reason already.
  if (!reason.empty() && message) ui.AppendLog(Format("%s: %s", message, reason.c_str()));
  if (message && !reason.empty()) ui.ShowFailure(message, reason);
  else if (message) ui.ShowMessage(message);
  return reason;
}

void LogFileTime(WindowSurface& ui, const timespec& time) {
  char text[512] = {};
  FileTimeToText(time, text);
  ui.AppendLog(text::kLogTimeRead);
  ui.AppendLog(text);
}
