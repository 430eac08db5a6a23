#include "repair/run_start.h"

#include <string>
#include <utility>

#include "fileio/filetime.h"
#include "port/texts.h"
#include "repair/backup_place.h"
#include "repair/file_source.h"
#include "repair/kept_time.h"
#include "repair/measure_log.h"

RunStart::RunStart(const CommandRequest& request, ProgressPort& ui, RunReport& report)
    : ui_(ui), report_(report), checkOnly_(request.checkOnly), keepTime_(request.keepTime) {
  report_.fileName = request.path;
  report_.output = request.output;
}

std::optional<RunStart::Stop> RunStart::Open() {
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

std::optional<RunStart::Stop> RunStart::MeasureAndDecide() {
  identityRead_ = ReadFileIdentity(video_.get(), &identity_);
  m_ = MeasureFile(video_.get(), ui_);
  // The video stays open, only read: the writer search before the write looks through it.
  // What was measured is not what the file holds now.
  const bool same = m_.status == MeasureStatus::Cancelled || StillTheSame(ui_, video_.get(), identityRead_, identity_);
  if (!same) return Stop{RunOutcome::FileChanged};
  const auto own = [this](uint64_t pos, uint32_t length) { return OwnBackup(pos, length); };
  FileSource file(video_.get());
  decided_ = Assess(m_, file, ui_, checkOnly_, own, report_, !report_.output.empty());
  if (decided_.standing) return KeepStanding(decided_.stop->outcome);
  return decided_.stop;
}

// The video's backup of this very rewrite, wherever it lies; read once.
const InfoRecord* RunStart::OwnBackup(uint64_t durationPos, uint32_t durationLength) {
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
RunStart::Stop RunStart::KeepStanding(RunOutcome outcome) {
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

// The uncertainty of a search is said once, at the first.
std::optional<RunStart::Stop> RunStart::WriterAtWork() {
  std::string writers = OtherWritersOf(ui_, video_.get(), report_.writersUnknown, searched_);
  searched_ = true;
  if (writers.empty()) return std::nullopt;
  return Stop{RunOutcome::Recording, checkOnly_ ? text::kWriterAtWorkCheck : nullptr, 0, std::move(writers)};
}
