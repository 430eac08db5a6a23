#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <filesystem>
#include <optional>

#include "fileio/file_identity.h"
#include "fileio/filetime.h"
#include "fileio/temporaries.h"
#include "measure/measure.h"
#include "port/format.h"
#include "port/makeformat.h"
#include "port/texts.h"
#include "repair/backup_place.h"
#include "repair/binding.h"
#include "repair/change.h"
#include "repair/command_support.h"
#include "repair/commands.h"
#include "repair/duration_insert.h"
#include "repair/duration_value.h"
#include "repair/info_file.h"
#include "repair/kept_time.h"
#include "repair/write_check.h"

namespace {

std::string TimeText(double seconds) {
  char text[32] = {};
  if (timeformat(seconds, text) == 0) return text;
  // A negative stored Duration: show it as such rather than no text at all.
  char positive[32] = {};
  timeformat(-seconds, positive);
  return std::string("-") + positive;
}

using Stop = CommandStop<RunOutcome>;

class Run {
 public:
  Run(const CommandRequest& request, ProgressPort& ui, RunReport& report)
      : ui_(ui), report_(report), checkOnly_(request.checkOnly), keepTime_(request.keepTime) {
    report_.fileName = request.path;
  }

  // The steps in order; the first that stops ends the run.
  Stop Go() {
    if (auto stop = Measure()) return *stop;
    if (auto stop = adding_ ? DecideAdd() : Decide()) return *stop;
    if (auto stop = OpenStillAsMeasured()) return *stop;
    if (auto stop = BackUp()) return *stop;
    return Write();
  }

 private:
  std::optional<Stop> Measure() {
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
    if (auto stop = WriterAtWork()) return *stop;
    identityRead_ = ReadFileIdentity(video_.get(), &identity_);
    report_.lastTime = FindLastTime(ui_, video_.get(), &m_);
    report_.lastExact = report_.lastTime != 0 ? m_.lastExact : 0;
    report_.trackEnds = m_.cluster.tracks;
    const bool same =
        m_.status == MeasureStatus::Cancelled || StillTheSame(ui_, video_.get(), identityRead_, identity_);
    // The video stays open, only read: the writer search before the write looks through it.

    // What was measured is not what the file holds now.
    if (!same) return Stop{RunOutcome::FileChanged};
    if (auto stop = LeaveFinished()) return *stop;
    switch (m_.status) {
      case MeasureStatus::Cancelled:
        return Stop{RunOutcome::Cancelled};
      case MeasureStatus::NotMatroska:
        report_.forgetName = true;
        return Stop{RunOutcome::NotMatroska};
      // Unread is not "no Matroska file": the name stays, the reason is given.
      case MeasureStatus::HeadUnread:
        return Stop{RunOutcome::NotMeasured, nullptr, m_.headError};
      case MeasureStatus::NoSegment:
        report_.messages.emplace_back(text::kNoSegment);
        break;
      default:
        break;
    }
    // A read that failed part-way would pass for the end of the file and give
    // an earlier time than the file holds: nothing measured, nothing written.
    if (m_.readFailed) return Stop{RunOutcome::NotMeasured};
    // No Duration stored: one can be added when the play time was measured.
    // No whole block: no time to show or write, Duration or not.
    if (m_.status == MeasureStatus::NoBlock) return Stop{RunOutcome::NothingToMeasure};
    adding_ = !m_.duration.Found();
    report_.noDuration = adding_;
    if (adding_ && (m_.status != MeasureStatus::Measured || m_.lastTime == 0)) {
      return Stop{RunOutcome::NoDuration};
    }
    return std::nullopt;
  }

  // A finished file is measured to show its times, and left as it is unless
  // its content shows its Duration wrong (Decide weighs that).
  std::optional<Stop> LeaveFinished() {
    const DurationSite& d = m_.duration;
    const bool weighed =
        m_.status == MeasureStatus::Measured && d.Found() && m_.lastTime != 0 && (d.length == 4 || d.length == 8);
    if (!m_.finalised || m_.readFailed || m_.status == MeasureStatus::Cancelled || weighed) return std::nullopt;
    report_.noDuration = !d.Found();
    if (m_.status == MeasureStatus::Measured) ShowTimes(text::kNoDurationLabel);
    return Stop{RunOutcome::NoRepairNeeded};
  }

  // Where a new Duration would go: the room in the head, and the region it changes.
  std::optional<Stop> DecideAdd() {
    const double lastTime = report_.lastExact;
    ui_.AppendLog(text::kLogNoDuration);
    ShowTimes(text::kNoDurationLabel);
    // The head as the measurement read it: the plan looks at these bytes only,
    // and the write checks they still stand.
    const std::optional<HeadModel> head = ParseHead(m_.head.data(), m_.head.size());
    Change plan = head ? PlanDurationInsert(*head, m_.head.data(), m_.head.size(), m_.fileSize, lastTime) : Change{};
    ui_.ShowProgress(100);
    // Only into the Info the measurement read: another one further on would
    // be the one a later measurement finds.
    if (plan.room == RoomKind::None || head->info.element.pos != m_.segment.info.pos) {
      ui_.AppendLog(text::kLogNoRoom);
      return Stop{RunOutcome::NoRoom};
    }
    change_ = std::move(plan);
    crcKept_ = head->info.crcTrue;
    ui_.AppendLog(Format("Duration追加 %s %" PRIX64 " %d", RoomName(change_.room), change_.roomPos,
                         static_cast<int>(change_.roomLength)));
    ui_.AppendLog(Format("Region %" PRIX64 " %d", change_.regionPos, static_cast<int>(change_.oldBytes.size())));
    ui_.AppendLog(Format("Duration %" PRIX64, change_.durationPos));
    ui_.AppendLog(Format("DurationByteLength %d", static_cast<int>(change_.durationLength)));
    return ChecksDone(RunOutcome::CheckedAddable);
  }

  // Shows what was found and works out the new bytes.
  std::optional<Stop> Decide() {
    const DurationSite& d = m_.duration;
    report_.stored = d;
    ui_.AppendLog(Format("Duration %" PRIX64, d.payloadPos));
    ui_.AppendLog(Format("DurationByteLength %d", static_cast<int>(d.length)));
    ui_.AppendLog(Format("DurationByte %.2X %.2X %.2X %.2X", d.bytes[0], d.bytes[1], d.bytes[2], d.bytes[3]));
    ui_.AppendLog(Format("gDurationPlayTime=%f", d.storedSeconds));

    const uint32_t lastTime = report_.lastTime;
    ShowTimes(TimeText(d.storedSeconds));
    ui_.ShowProgress(100);

    // Nothing is written that was not measured and computed: no whole block, or
    // a Duration that is no float of 4 or 8 bytes.
    if (lastTime == 0 || (d.length != 4 && d.length != 8)) return Stop{RunOutcome::NotMeasured};
    uint8_t value[8] = {};
    NewDurationBytes(report_.lastExact, d.length, value);
    const std::vector<uint8_t> duration(value, value + d.length);
    const std::vector<uint8_t> stored(d.bytes, d.bytes + d.length);
    change_ = Change{.kind = ChangeKind::Rewrite,
                     .regionPos = d.payloadPos,
                     .oldBytes = stored,
                     .newBytes = duration,
                     .durationPos = d.payloadPos,
                     .durationLength = d.length};
    // The Info as the write checks it: a true CRC-32 is made true again in
    // the same write, and one a crash left untrue is finished.
    info_ = InfoHolding(video_.get(), d.payloadPos);
    // A read that failed here would hide a true CRC-32 the write must keep true.
    if (video_->readFailed) return Stop{RunOutcome::NotMeasured, nullptr, video_->error};
    const bool infoThere =
        info_ && info_->element.pos == m_.segment.info.pos && HoldsDurationAt(*info_, d.payloadPos, d.length);
    finishing_ = infoThere && CrcLeftByCrash();
    // The end already stands: no backup, no write; only a time a crash kept
    // from being set back is put right.
    // A finished file whose Duration agrees with its content by a muxer's convention stands too.
    const bool standing = m_.finalised && !DurationContradicted(m_);
    if (!finishing_ && (standing || DurationSaysEnd(d.bytes, d.length, report_.lastExact, m_.timeCodeScale))) {
      return AlreadyCorrect(standing ? RunOutcome::NoRepairNeeded : RunOutcome::AlreadyCorrect);
    }
    if (infoThere) {
      std::optional<Change> plan =
          PlanRewrite(video_.get(), *info_, d.payloadPos, duration, info_->crcTrue || finishing_);
      if (!plan) return Stop{RunOutcome::NotMeasured, nullptr, video_->error};
      // The span is read now: its Duration must still be the one measured.
      if (plan->OldDuration() != stored) return Stop{RunOutcome::FileChanged};
      change_ = std::move(*plan);
      crcKept_ = change_.crcPos != 0;
    }
    return ChecksDone(RunOutcome::Checked);
  }

  // The video's backup of this very change, wherever it lies; read once.
  const InfoRecord* OwnBackup() {
    if (!backupLooked_) {
      backupLooked_ = true;
      std::optional<FoundBackup> own = BackupOfChange(video_.get(), PlacesOf(report_.fileName), change_);
      if (own && BackupMadeAt(own->path, &backupMade_)) backup_ = std::move(own->record);
    }
    return backup_ ? &*backup_ : nullptr;
  }

  // An Info CRC-32 untrue now that a Duration the backup knows would make
  // true: a write that changed the Duration was stopped before its CRC-32.
  bool CrcLeftByCrash() {
    if (!info_->crc || info_->crcTrue) return false;
    const InfoRecord* saved = OwnBackup();
    if (saved == nullptr) return false;
    for (const std::vector<uint8_t>& recorded : RecordedDurations(*saved)) {
      if (recorded.size() == change_.durationLength &&
          CrcTrueWith(video_.get(), *info_, change_.durationPos, recorded)) {
        ui_.AppendLog(text::kLogCrashCrc);
        return true;
      }
    }
    return false;
  }

  // The time the backup recorded before the first fix, where a write with
  // keep time is to leave it rather than the video's own.
  std::optional<timespec> RecordedTime() {
    if (!keepTime_ || !timeRead_) return std::nullopt;
    const InfoRecord* saved = OwnBackup();
    return saved ? RecordedTimeToKeep(*saved, backupMade_, savedTime_) : std::nullopt;
  }

  // Nothing to write; but a crash after the write may have left the video
  // with the time of that write: the recorded one is set back (not by a check).
  Stop AlreadyCorrect(RunOutcome outcome) {
    const std::optional<timespec> recorded = RecordedTime();
    if (recorded && !SameTime(*recorded, savedTime_)) {
      ui_.AppendLog(text::kLogCrashTime);
      if (!checkOnly_) {
        if (SetFileLastWriteTime(video_.get(), *recorded, &report_.timeReason)) {
          ui_.AppendLog(text::kLogTimeFromBackup);
        } else {
          report_.timeNotSetBack = true;
        }
      }
    }
    return Stop{outcome};
  }

  // A check ends here; a window closing stops the run before anything is written.
  std::optional<Stop> ChecksDone(RunOutcome checked) {
    if (checkOnly_) {
      ui_.AppendLog(text::kLogCheckOnly);
      return Stop{checked};
    }
    if (ui_.CloseRequested()) return Stop{RunOutcome::Cancelled};
    return std::nullopt;
  }

  // The region must still be what was measured: same file size, same bytes,
  // and for a rewrite the same Duration element.
  std::optional<Stop> OpenStillAsMeasured() {
    // Looked for before our own write access, which would hide whether others
    // have it: through the handle the measurement read.
    if (auto stop = WriterAtWork()) return *stop;
    (void)video_.Close();  // only read: a failed close loses nothing
    if (!OpenFileRec(video_.get(), report_.fileName, GENERIC_READ | GENERIC_WRITE)) {
      return Stop{RunOutcome::OpenForWriteFailed, nullptr, video_->error};
    }
    FileRec* video = video_.get();
    const bool rewrite = change_.kind == ChangeKind::Rewrite;
    // A rewrite's Duration, found again as Restore finds it, in the Info measured;
    // the Info's CRC-32 comes with it.
    if (rewrite) info_ = InfoHolding(video, change_.durationPos);
    const bool durationThere =
        !rewrite || (info_ && info_->element.pos == m_.segment.info.pos &&
                     HoldsDurationAt(*info_, change_.durationPos, change_.durationLength) &&
                     (change_.crcPos == 0 ? !info_->crcTrue : info_->crc && info_->crc->DataPos() == change_.crcPos));
    if (!StillTheSame(ui_, video, identityRead_, identity_) || video->size != m_.fileSize || !durationThere ||
        !RegionHolds(video, change_.regionPos, change_.oldBytes)) {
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
    const BackupPlaces places = PlacesOf(report_.fileName);
    const bool likeAFix = change_.kind != ChangeKind::Rewrite ||
                          std::fabs(report_.stored.storedSeconds - report_.lastSeconds) <= kOlderFixSlackSeconds;
    const BackupChoice choice = ChooseBackup(video_.get(), change_, places, likeAFix);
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
    InfoRecord record = RecordToMake();
    // What the record needs to know this video again: read before the write,
    // the change's own bytes left out, through the handle that writes.
    const std::optional<FileBinding> binding = ReadBinding(video_.get(), record, change_.crcPos);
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
    timespec made{};
    if (keepTime_ && timeRead_ && ReadInfoFile(infoPath, saved) == InfoFileStatus::Good && StandsAsRecorded(saved) &&
        BackupMadeAt(infoPath, &made)) {
      keptTime_ = RecordedTimeToKeep(saved, made, savedTime_).value_or(savedTime_);
    }
  }

  // Whether the video stands as the backup left it: the region an addition
  // changes holds the old bytes (checked by BacksUp and before the write), a
  // rewrite's Duration is one the backup knows, or a crash left it. Only then
  // is the recorded time this video's own.
  bool StandsAsRecorded(const InfoRecord& saved) const {
    if (change_.kind != ChangeKind::Rewrite || finishing_) return true;
    const std::vector<uint8_t> now = change_.OldDuration();
    const std::vector<std::vector<uint8_t>> recorded = RecordedDurations(saved);
    return std::find(recorded.begin(), recorded.end(), now) != recorded.end();
  }

  // The backup of the change, with the time to keep: the video's before it is touched.
  InfoRecord RecordToMake() const {
    InfoRecord record = RecordOf(change_);
    if (keepTime_ && timeRead_) SetTimeBeforeFix(record, savedTime_);
    return record;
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

  Stop Write() {
    FileRec* video = video_.get();
    // The region holds the Duration and, where one is kept true, the CRC-32: one write.
    const bool rewrite = change_.kind == ChangeKind::Rewrite;
    // Unread, the planned bytes may not be what the file holds.
    if (video->readFailed) return Stop{RunOutcome::FileChanged};
    // Read back from Info: the new value where it was meant, a kept CRC-32 true.
    const std::vector<uint8_t> duration = change_.NewDuration();
    const auto holds = [&] {
      return DurationStands(video, change_.durationPos, duration.data(), static_cast<uint32_t>(duration.size()),
                            crcKept_);
    };
    int error = 0;
    const bool complete =
        WriteRegion(video, change_.regionPos, change_.newBytes, change_.oldBytes, holds, report_.written, error);
    SetTimeBack();
    (void)video_.Close();  // anything written was flushed above: a failed close loses nothing
    if (!complete) return Stop{RunOutcome::RewriteIncomplete, nullptr, error};
    if (finishing_) ui_.AppendLog(text::kLogCrashFinished);
    return Stop{rewrite ? RunOutcome::Rewritten : RunOutcome::Added};
  }

  // Puts the time to keep back after a write; one that could not be set back,
  // or that the file system did not keep, is said with the end, as Restore says it.
  void SetTimeBack() {
    if (!keepTime_ || !timeRead_ || !report_.written) return;
    if (!SetFileLastWriteTime(video_.get(), keptTime_, &report_.timeReason)) {
      report_.timeNotSetBack = true;
    } else if (!SameTime(keptTime_, savedTime_)) {
      ui_.AppendLog(text::kLogTimeFromBackup);
    }
  }

  // The measured time and the stored one, as the two labels show them.
  void ShowTimes(std::string stored) {
    report_.timeCodeScale = m_.timeCodeScale;
    report_.lastSeconds = ExactTicksToSeconds(report_.lastExact, report_.timeCodeScale);
    report_.lastTimeText = TimeText(report_.lastSeconds);
    ui_.AppendLog(Format("lgLastTime =%d", static_cast<int>(report_.lastTime)));
    report_.playTimeText = std::move(stored);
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
  bool adding_ = false;
  Change& change_ = report_.change;  // the change planned, as the report gives it
  // A rewrite's Info as checked before the write; whether the change keeps a CRC-32 true.
  std::optional<InfoModel> info_;
  bool crcKept_ = false;
  bool finishing_ = false;  // the change finishes a write a crash stopped
};

}  // namespace

RunReport RunCommand(const CommandRequest& request, ProgressPort& ui) {
  return Perform<Run, RunReport>(request, ui, RunOutcome::NoFileName);
}
