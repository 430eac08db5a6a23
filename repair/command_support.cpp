#include "repair/command_support.h"

#include <cerrno>
#include <chrono>

#include "fileio/filerec.h"
#include "fileio/filetime.h"
#include "fileio/other_writers.h"
#include "port/format.h"
#include "port/makeformat.h"
#include "port/texts.h"
#include "repair/kept_time.h"

std::string EndAccount(ProgressPort& ui, const char* message, int error, const std::string& found,
                       std::vector<std::string>& messages) {
  std::string reason = error != 0 ? FailureReason(error) : found;
  if (message == nullptr) return reason;
  if (!reason.empty()) ui.AppendLog(Format("%s: %s", message, reason.c_str()));
  messages.emplace_back(message);
  return reason;
}

bool PutTimeBack(ProgressPort& ui, FileRec* video, const timespec& kept, const timespec& read, std::string* why,
                 bool sayResult) {
  const bool set = SetFileLastWriteTime(video, kept, why);
  if (sayResult) ui.AppendLog(set ? "1" : "0");
  if (set && !SameTime(kept, read)) ui.AppendLog(text::kLogTimeFromBackup);
  return set;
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

namespace {

// Watching the file where /proc cannot tell. A recorder writes at least every
// few seconds (ffmpeg's Matroska muxer closes a Cluster of audio alone every
// 5 s, GStreamer's file sink fills 64 KiB first): a time younger than 10 s is
// taken as a write of now. A user who fixes a file right after stopping the
// recorder is refused for those seconds and told why, and the next try
// passes; a file that has lain since is not held up by it. The wait catches
// a writer whose times come from a clock behind ours, at the cost of a second
// per file where writers cannot be seen.
constexpr std::chrono::milliseconds kRecentWrite{10000};
constexpr std::chrono::milliseconds kWatchWait{1000};

// What the watch showed, as the log and the command line give it; "" for nothing.
std::string Watched(ProgressPort& ui, FileRec* video) {
  ui.AppendLog(text::kLogWatching);
  const FileWatch watch = WatchForWriter(video->handle, kWatchWait, kRecentWrite, [&ui] {
    ui.ProcessMessages();
    return !ui.CloseRequested();
  });
  if (!watch.atWork) return {};
  if (watch.recent) {
    const std::string age = Format("%.1f s", watch.age < 0 ? 0.0 : watch.age);
    ui.AppendLog(Format("%s: %s", text::kLogRecentWrite, age.c_str()));
    return "modified " + age + " ago";
  }
  ui.AppendLog(watch.grew ? text::kLogGrewWatched : text::kLogTouchedWatched);
  return watch.grew ? "its size changed while watched" : "its modification time moved while watched";
}

}  // namespace

std::string OtherWritersOf(ProgressPort& ui, FileRec* video, std::string& unknown, bool quiet) {
  const WriterSearch search = FindOtherWriters(video->handle);
  std::string names;
  for (const OtherWriter& w : search.writers) {
    const std::string one = Format("%s (pid %d)", w.name.c_str(), w.pid);
    ui.AppendLog(Format("%s: %s", text::kLogWriter, one.c_str()));
    names += (names.empty() ? "" : ", ") + one;
  }
  if (search.Certain() || quiet) return names;
  const std::string why = search.remoteFileSystem  ? text::kLogRemoteFileSystem
                          : search.uninspected > 0 ? Format("%s %d", text::kLogUninspected, search.uninspected)
                                                   : "/proc";
  ui.AppendLog(Format("%s: %s", text::kLogWritersUnknown, why.c_str()));
  // A writer named is reason enough to stop: what else may write is no news.
  if (!names.empty()) return names;
  // In English, as the system's reasons are.
  unknown = search.remoteFileSystem  ? "a network or FUSE file system"
            : search.uninspected > 0 ? Format("%d processes that may not be looked into", search.uninspected)
                                     : "/proc cannot be read";
  // A writer /proc cannot show may still be at work: the file tells.
  return Watched(ui, video);
}

namespace {

// What both commands say of the time (`notRead`: Restore only) and of the writers.
template <typename Report>
void NoteTimeAndWriters(const Report& report, bool notRead, std::vector<std::string>& notes) {
  if (notRead) notes.push_back(Format("%s: %s", text::kGetTimeFailed, report.timeReason.c_str()));
  if (report.timeNotSetBack) notes.push_back(Format("%s: %s", text::kSetTimeFailed, report.timeReason.c_str()));
  if (!report.writersUnknown.empty())
    notes.push_back(Format("%s: %s", text::kLogWritersUnknown, report.writersUnknown.c_str()));
}

}  // namespace

std::vector<std::string> EndNotes(const RunReport& report) {
  std::vector<std::string> notes;
  if (report.backupOutOfFolder)
    notes.push_back(Format("%s: %s", text::kLogInfoReadOnlyFolder, report.backupPath.c_str()));
  NoteTimeAndWriters(report, false, notes);
  return notes;
}

std::vector<std::string> EndNotes(const RestoreReport& report) {
  std::vector<std::string> notes;
  NoteTimeAndWriters(report, report.timeNotRead, notes);
  return notes;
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
