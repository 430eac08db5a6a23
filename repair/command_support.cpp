#include "repair/command_support.h"

#include "fileio/filerec.h"
#include "port/format.h"
#include "port/texts.h"
#include "port/makeformat.h"

std::string EndAccount(ProgressPort& ui, const char* message, int error, std::vector<std::string>& messages) {
  const std::string reason = FailureReason(error);
  if (message == nullptr) return reason;
  if (!reason.empty()) ui.AppendLog(Format("%s: %s", message, reason.c_str()));
  messages.emplace_back(message);
  return reason;
}

void LogFileTime(ProgressPort& ui, const timespec& time) {
  char text[512] = {};
  FileTimeToText(time, text);
  ui.AppendLog(text::kLogTimeRead);
  ui.AppendLog(text);
}
