#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <optional>

#include "fileio/temporaries.h"
#include "port/format.h"
#include "port/texts.h"
#include "repair/backup_place.h"
#include "repair/binding.h"
#include "repair/change.h"
#include "repair/command_support.h"
#include "repair/commands.h"
#include "repair/copy_command.h"
#include "repair/info_file.h"
#include "repair/kept_time.h"
#include "repair/run_start.h"

namespace {

// A Run in place: the backup first, then the one write.
class Run : public RunStart {
 public:
  using RunStart::RunStart;

  // The steps in order; the first that stops ends the run.
  Stop Go() {
    if (auto stop = Open()) return *stop;
    if (auto stop = MeasureAndDecide()) return *stop;
    if (auto stop = OpenStillAsMeasured()) return *stop;
    if (auto stop = BackUp()) return *stop;
    return Write();
  }

 private:
  // The head must still be what was measured and planned on: same file, same
  // size, the bytes the plan relied on as they were.
  std::optional<Stop> OpenStillAsMeasured() {
    // Looked for before our own write access, which would hide whether others
    // have it: through the handle the measurement read.
    if (auto stop = WriterAtWork()) return *stop;
    (void)video_.Close();  // only read: a failed close loses nothing
    if (!OpenFileRec(video_.get(), report_.fileName, GENERIC_READ | GENERIC_WRITE)) {
      return Stop{RunOutcome::OpenForWriteFailed, nullptr, video_->error};
    }
    FileRec* video = video_.get();
    if (!StillTheSame(ui_, video, identityRead_, identity_) || video->size != m_.fileSize || !decided_.verified ||
        !RegionHolds(video, decided_.plan->reliedPos, decided_.plan->relied)) {
      return Stop{RunOutcome::FileChanged};
    }
    return std::nullopt;
  }

  // The info file must hold the bytes from before the first change. Makes it
  // when the video has none of its own; an existing one of this file must be
  // a backup of this very change, and those of other files stay as they are.
  std::optional<Stop> BackUp() {
    RemoveOwnLeftovers();
    keptTime_ = savedTime_;
    const Change& change = decided_.plan->change;
    const BackupPlaces places = PlacesOf(report_.fileName);
    const bool likeAFix = change.kind != ChangeKind::Rewrite ||
                          std::fabs(*report_.stored->seconds - report_.measured->seconds) <= kOlderFixSlackSeconds;
    const BackupChoice choice = ChooseBackup(video_.get(), change, places, likeAFix);
    for (const std::string& other : choice.foreign)
      ui_.AppendLog(Format("%s: %s", text::kLogInfoOtherKept, other.c_str()));
    switch (choice.kind) {
      case BackupChoice::Keep:
        report_.backupPath = choice.path;
        SayPlace(places, choice.path);
        KeepRecordedTime(choice.path);
        return std::nullopt;
      case BackupChoice::Bad:
        return Stop{RunOutcome::BackupFailed, text::kInfoBad};
      case BackupChoice::Unread:
        return Stop{RunOutcome::BackupFailed, nullptr, choice.error};
      case BackupChoice::Full:
        return Stop{RunOutcome::BackupFailed, text::kInfoNotCreated, EEXIST};
      case BackupChoice::Make:
        break;
    }
    if (const char* why = StateFolderReason(places)) ui_.AppendLog(why);
    if (int error = 0; !MakeBackupFolder(places, error))
      return Stop{RunOutcome::BackupFailed, text::kInfoNotCreated, error};
    ui_.AppendLog(text::kLogMakingInfo);
    SayPlace(places, choice.path);
    InfoRecord record = RecordOf(change);
    if (keepTime_ && timeRead_) SetTimeBeforeFix(record, savedTime_);
    // What the record needs to know this video again: read before the write,
    // the change's own bytes left out, through the handle that writes.
    const std::optional<FileBinding> binding = ReadBinding(video_.get(), record, change.crcPos.value_or(0));
    if (!binding) return Stop{RunOutcome::BackupFailed, text::kInfoNotCreated, video_->error};
    SetBinding(record, *binding);
    InfoFileFailure failure;
    report_.backupMade = MakeInfoFile(record, choice.path, failure);
    if (!report_.backupMade) return Stop{RunOutcome::BackupFailed, failure.message, failure.error};
    report_.backupPath = choice.path;
    return std::nullopt;
  }

  // Where the backup lies, when it is not the usual name beside the video.
  void SayPlace(const BackupPlaces& places, const std::string& path) {
    if (path != places.usual) ui_.AppendLog(Format("%s: %s", text::kLogInfoPlace, path.c_str()));
    report_.backupOutOfFolder = places.folderReadOnly && path.starts_with(places.folder + "/");
  }

  // The time to keep where the backup was there before: the one it recorded
  // when the video still stands as it left it.
  void KeepRecordedTime(const std::string& infoPath) {
    InfoRecord saved;
    if (keepTime_ && timeRead_ && ReadInfoFile(infoPath, saved) == InfoFileStatus::Good && StandsAsRecorded(saved))
      keptTime_ = TimeToLeave(saved, infoPath, savedTime_);
  }

  // Whether the video stands as the backup left it: the region an addition
  // changes holds the old bytes (checked by BacksUp and before the write), a
  // rewrite's Duration is one the backup knows, or a crash left it. Only then
  // is the recorded time this video's own.
  bool StandsAsRecorded(const InfoRecord& saved) const {
    const Change& change = decided_.plan->change;
    if (change.kind != ChangeKind::Rewrite || decided_.finishing) return true;
    const std::vector<uint8_t> now = change.OldDuration();
    const std::vector<std::vector<uint8_t>> recorded = RecordedDurations(saved);
    return std::find(recorded.begin(), recorded.end(), now) != recorded.end();
  }

  // Temporaries a faulted run left in the video's folder, long stale: ours only.
  void RemoveOwnLeftovers() {
    const std::string folder = std::filesystem::path(report_.fileName).parent_path().string();
    for (const std::string& name : RemoveStaleTemporaries(folder).removed) {
      ui_.AppendLog(Format("%s: %s", text::kLogStaleRemoved, name.c_str()));
    }
  }

  Stop Write() {
    FileRec* video = video_.get();
    // Unread, the planned bytes may not be what the file holds.
    if (video->readFailed) return Stop{RunOutcome::FileChanged};
    // The region holds the Duration and, where one is kept true, the CRC-32: one write.
    const Written w = WritePlan(video, *decided_.plan);
    report_.written = w.changed;
    SetTimeBack();
    (void)video_.Close();  // anything written was flushed above: a failed close loses nothing
    if (!w.complete) return Stop{RunOutcome::RewriteIncomplete, nullptr, w.error};
    if (decided_.finishing) ui_.AppendLog(text::kLogCrashFinished);
    return Stop{decided_.plan->change.kind == ChangeKind::Rewrite ? RunOutcome::Rewritten : RunOutcome::Added};
  }

  // Puts the time to keep back after a write; one that could not be set back,
  // or that the file system did not keep, is said with the end, as Restore says it.
  void SetTimeBack() {
    if (!keepTime_ || !timeRead_ || !report_.written) return;
    report_.timeNotSetBack = !PutTimeBack(ui_, video_.get(), keptTime_, savedTime_, &report_.timeReason, false);
  }

  timespec keptTime_{};  // what a write leaves: the time read, or the one before the first fix
};

}  // namespace

RunReport RunCommand(const CommandRequest& request, ProgressPort& ui) {
  if (!request.output.empty()) return CopyCommand(request, ui);
  return Perform<Run, RunReport>(request, ui, RunOutcome::NoFileName);
}
