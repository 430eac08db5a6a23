#include <cerrno>
#include <cmath>
#include <filesystem>
#include <optional>

#include "fileio/file_identity.h"
#include "fileio/filetime.h"
#include "fileio/temporaries.h"
#include "port/format.h"
#include "port/texts.h"
#include "repair/assess.h"
#include "repair/backup_place.h"
#include "repair/binding.h"
#include "repair/change.h"
#include "repair/command_support.h"
#include "repair/commands.h"
#include "repair/file_source.h"
#include "repair/info_file.h"
#include "repair/kept_time.h"
#include "repair/measure_log.h"
#include "repair/repaired_copy.h"

namespace {

using Stop = CommandStop<RunOutcome>;

class Run {
 public:
  Run(const CommandRequest& request, ProgressPort& ui, RunReport& report)
      : ui_(ui), report_(report), checkOnly_(request.checkOnly), keepTime_(request.keepTime) {
    report_.fileName = request.path;
    report_.output = request.output;
  }

  // The steps in order; the first that stops ends the run.
  Stop Go() {
    if (auto stop = Open()) return *stop;
    if (!report_.output.empty()) return Copy();
    if (auto stop = MeasureAndDecide()) return *stop;
    if (auto stop = OpenStillAsMeasured()) return *stop;
    if (auto stop = BackUp()) return *stop;
    return Write();
  }

 private:
  std::optional<Stop> Open() {
    if (!OpenFileRec(video_.get(), report_.fileName, GENERIC_READ)) {
      return Stop{RunOutcome::OpenFailed, nullptr, video_->error};
    }
    if (keepTime_) {
      timeRead_ = GetFileLastWriteTime(video_.get(), &savedTime_);
      if (timeRead_) {
        LogFileTime(ui_, savedTime_);
      } else {
        ui_.AppendLog(text::kLogTimeReadFailed);
      }
    }
    // A recorder still at work: a check says so, a run writes nothing.
    return WriterAtWork();
  }

  std::optional<Stop> MeasureAndDecide() {
    identityRead_ = ReadFileIdentity(video_.get(), &identity_);
    m_ = MeasureFile(video_.get(), ui_);
    // The video stays open, only read: the writer search before the write looks through it.
    // What was measured is not what the file holds now.
    const bool same =
        m_.status == MeasureStatus::Cancelled || StillTheSame(ui_, video_.get(), identityRead_, identity_);
    if (!same) return Stop{RunOutcome::FileChanged};
    const auto own = [this](uint64_t pos, uint32_t length) { return OwnBackup(pos, length); };
    FileSource file(video_.get());
    decided_ = Assess(m_, file, ui_, checkOnly_, own, report_, !report_.output.empty());
    if (decided_.standing) return KeepStanding(decided_.stop->outcome);
    return decided_.stop;
  }

  // The video's backup of this very rewrite, wherever it lies; read once.
  const InfoRecord* OwnBackup(uint64_t durationPos, uint32_t durationLength) {
    if (!backupLooked_) {
      backupLooked_ = true;
      std::optional<FoundBackup> own =
          BackupOfDuration(video_.get(), PlacesOf(report_.fileName), durationPos, durationLength);
      if (own && BackupMadeAt(own->path, &backupMade_)) backup_ = std::move(own->record);
    }
    return backup_ ? &*backup_ : nullptr;
  }

  // Nothing to write; but a crash after the write may have left the video
  // with the time of that write: the recorded one is set back (not by a check).
  Stop KeepStanding(RunOutcome outcome) {
    const StoredDuration& d = *report_.stored;
    const InfoRecord* saved = keepTime_ && timeRead_ ? OwnBackup(d.payloadPos, d.length) : nullptr;
    const std::optional<timespec> recorded = saved ? RecordedTimeToKeep(*saved, backupMade_, savedTime_) : std::nullopt;
    if (recorded && !SameTime(*recorded, savedTime_)) {
      ui_.AppendLog(text::kLogCrashTime);
      // A check or a copy only reads the video.
      if (!checkOnly_ && report_.output.empty()) {
        if (SetFileLastWriteTime(video_.get(), *recorded, &report_.timeReason)) {
          ui_.AppendLog(text::kLogTimeFromBackup);
        } else {
          report_.timeNotSetBack = true;
        }
      }
    }
    return Stop{outcome};
  }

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

  // The uncertainty of a search is said once, at the first.
  std::optional<Stop> WriterAtWork() {
    std::string writers = OtherWritersOf(ui_, video_.get(), report_.writersUnknown, searched_);
    searched_ = true;
    if (writers.empty()) return std::nullopt;
    return Stop{RunOutcome::Recording, checkOnly_ ? text::kWriterAtWorkCheck : nullptr, 0, std::move(writers)};
  }

  // Temporaries a faulted run left in the video's folder, long stale: ours only.
  void RemoveOwnLeftovers() {
    const std::string folder = std::filesystem::path(report_.fileName).parent_path().string();
    for (const std::string& name : RemoveStaleTemporaries(folder).removed) {
      ui_.AppendLog(Format("%s: %s", text::kLogStaleRemoved, name.c_str()));
    }
  }

  // A repaired copy under the name asked for, wherever the recording can be
  // fixed (in place or, with no room there, with a new head); the video is
  // only read, so no backup is made.
  Stop Copy() {
    const std::optional<Stop> decided = MeasureAndDecide();
    const RunOutcome was = decided ? decided->outcome : RunOutcome::Cancelled;
    const bool fixable =
        (was == RunOutcome::Checked || was == RunOutcome::CheckedAddable || was == RunOutcome::NoRoom) &&
        report_.measured && report_.measured->ticks != 0;
    if (!fixable) return decided.value_or(Stop{RunOutcome::Cancelled});
    if (ui_.CloseRequested()) return Stop{RunOutcome::Cancelled};
    FileSource file(video_.get());
    PrefixSource head(m_.headBytes, file);
    const Expected<HeadModel, HeadFault> strict = ParseHead(head, m_.fileSize, ParseMode::Strict);
    const Plan* inPlace = decided_.verified && decided_.plan ? &*decided_.plan : nullptr;
    const std::optional<CopyPlan> plan =
        PlanCopy(m_, file, strict ? &*strict : nullptr, inPlace, report_.measured->exact);
    // Planned is not written: the copy carries its own change.
    report_.change.reset();
    if (!plan) {
      if (was != RunOutcome::NoRoom) ui_.AppendLog(text::kLogNoRoom);
      return Stop{RunOutcome::NoRoom};
    }
    if (auto stop = WriterAtWork()) return *stop;
    if (!StillTheSame(ui_, video_.get(), identityRead_, identity_) || video_->readFailed)
      return Stop{RunOutcome::FileChanged};
    ui_.AppendLog(Format("%s: %s", text::kLogMakingCopy, report_.output.c_str()));
    int error = 0;
    bool cloned = false;
    if (!WriteCopy(video_.get(), *plan, report_.output, keepTime_ && timeRead_ ? &savedTime_ : nullptr, error,
                   cloned)) {
      return Stop{RunOutcome::CopyFailed, nullptr, error};
    }
    report_.outputMade = true;
    report_.outputCloned = cloned;
    if (cloned) ui_.AppendLog(text::kLogCopyCloned);
    return Stop{RunOutcome::Copied};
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

  ProgressPort& ui_;
  RunReport& report_;
  bool checkOnly_;
  bool keepTime_;
  ScopedFileRec video_;
  timespec savedTime_{};
  bool timeRead_ = false;
  timespec keptTime_{};  // what a write leaves: the time read, or the one before the first fix
  // The backup of this change found beside the video, and when it was made.
  std::optional<InfoRecord> backup_;
  timespec backupMade_{};
  bool backupLooked_ = false;
  // The video as the measurement began: a recorder grows it or moves its time.
  FileIdentity identity_;
  bool identityRead_ = false;
  bool searched_ = false;
  Measurement m_;
  Assessment decided_;
};

}  // namespace

RunReport RunCommand(const CommandRequest& request, ProgressPort& ui) {
  return Perform<Run, RunReport>(request, ui, RunOutcome::NoFileName);
}
