#include "repair/command_support.h"

#include <cerrno>

#include "fileio/filerec.h"
#include "fileio/other_writers.h"
#include "port/format.h"
#include "port/makeformat.h"
#include "port/texts.h"

std::string EndAccount(ProgressPort& ui, const char* message, int error, const std::string& found,
                       std::vector<std::string>& messages) {
  std::string reason = error != 0 ? FailureReason(error) : found;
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

LockOutcome LockForCommand(ProgressPort& ui, CommandLock& lock, const std::string& path) {
  // Called only between tries: the first call is the start of a wait,
  // which the user sees until it ends.
  bool waited = false;
  const auto pump = [&ui, &waited] {
    if (!waited) ui.ShowWaiting(true);
    waited = true;
    ui.ProcessMessages();
    return !ui.CloseRequested();
  };
  const LockResult taken = lock.Take(path, CommandLock::kWait, pump);
  if (waited) ui.ShowWaiting(false);
  switch (taken) {
    case LockResult::Taken:
      return LockOutcome::Taken;
    case LockResult::Busy:
      if (ui.CloseRequested()) return LockOutcome::Cancelled;
      ui.AppendLog(text::kLogBusy);
      return LockOutcome::Busy;
    case LockResult::Failed:
      break;
  }
  // No such file: the command's own open says so.
  if (lock.error() != ENOENT) ui.AppendLog(Format("%s: %s", text::kLogLockFailed, FailureReason(lock.error()).c_str()));
  return LockOutcome::Taken;
}

std::string OtherWritersOf(ProgressPort& ui, FileRec* video, bool quiet) {
  const WriterSearch search = FindOtherWriters(video->handle);
  std::string names;
  for (const OtherWriter& w : search.writers) {
    const std::string one = Format("%s (pid %d)", w.name.c_str(), w.pid);
    ui.AppendLog(Format("%s: %s", text::kLogWriter, one.c_str()));
    names += (names.empty() ? "" : ", ") + one;
  }
  if (!search.Certain() && !quiet) {
    const std::string why = search.remoteFileSystem  ? text::kLogRemoteFileSystem
                            : search.uninspected > 0 ? Format("%s %d", text::kLogUninspected, search.uninspected)
                                                     : "/proc";
    ui.AppendLog(Format("%s: %s", text::kLogWritersUnknown, why.c_str()));
  }
  return names;
}

bool StillTheSame(ProgressPort& ui, FileRec* video, bool identityRead, const FileIdentity& before) {
  FileIdentity now;
  if (!identityRead || !ReadFileIdentity(video, &now)) return false;  // unproven is changed
  switch (CompareIdentity(before, now)) {
    case IdentityChange::None:
      return true;
    case IdentityChange::Replaced:
      ui.AppendLog(text::kLogReplaced);
      break;
    case IdentityChange::Resized:
      ui.AppendLog(text::kLogResized);
      break;
    case IdentityChange::Touched:
      ui.AppendLog(text::kLogTouched);
      break;
  }
  return false;
}
