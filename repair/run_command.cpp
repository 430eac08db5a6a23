#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <optional>

#include "fileio/filetime.h"
#include "measure/format.h"
#include "measure/measure.h"
#include "measure/run_state.h"
#include "measure/texts.h"
#include "repair/command_support.h"
#include "repair/commands.h"
#include "repair/duration_insert.h"
#include "repair/duration_site.h"
#include "repair/duration_value.h"
#include "repair/info_crc.h"
#include "repair/info_file.h"
#include "repair/makeformat.h"
#include "repair/write_check.h"

namespace {

// The head the driver reads, read again for the plan.
constexpr uint64_t kHeadLimit = 1048576;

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
  Run(WindowSurface& ui, RunReport& report) : ui_(ui), report_(report) {
    // The name and both options are taken once: edits during the run change nothing.
    report_.fileName = ui.GetFileName();
    checkOnly_ = ui.NotWriteChecked();
    keepTime_ = ui.KeepUpdateChecked();
  }

  // The steps in order; the first that stops ends the run.
  Stop Go() {
    if (auto stop = Measure()) return *stop;
    if (auto stop = adding_ ? DecideAdd() : Decide()) return *stop;
    if (auto stop = OpenStillAsMeasured()) return *stop;
    if (auto stop = BackUp()) return *stop;
    return adding_ ? WriteAdd() : Write();
  }

 private:
  std::optional<Stop> Measure() {
    if (OpenFileRec(video_.get(), report_.fileName, GENERIC_READ) != 0) {
      return Stop{RunOutcome::OpenFailed, text::kOpenError, video_->error};
    }
    if (keepTime_) {
      timeRead_ = GetFileLastWriteTime(video_.get(), &savedTime_);
      if (timeRead_) {
        LogFileTime(ui_, savedTime_);
      } else {
        ui_.AppendLog(text::kLogTimeReadFailed);
      }
    }
    ResetRunState(gRunState);
    report_.lastTime = FindLastTime(ui_, video_.get(), &m_);
    video_.Close();
    switch (m_.status) {
      case MeasureStatus::Cancelled: return Stop{RunOutcome::Cancelled};
      case MeasureStatus::NotMatroska: return Stop{RunOutcome::NotMatroska};
      case MeasureStatus::Finalised: return Stop{RunOutcome::NoRepairNeeded};
      default: break;
    }
    // A read that failed part-way would pass for the end of the file and give
    // an earlier time than the file holds: nothing measured, nothing written.
    if (m_.readFailed) return Stop{RunOutcome::NotMeasured, text::kNotMeasured};
    // No Duration stored: one can be added when the play time was measured.
    adding_ = !m_.duration.Found();
    if (adding_ && (m_.status != MeasureStatus::Measured || m_.lastTime == 0)) {
      return Stop{RunOutcome::NoDuration, text::kNotMeasured};
    }
    return std::nullopt;
  }

  // Where a new Duration would go: the room in the head, and the region it changes.
  std::optional<Stop> DecideAdd() {
    const uint32_t lastTime = report_.lastTime;
    report_.timeCodeScale = m_.timeCodeScale;
    ui_.AppendLog(text::kLogNoDuration);
    report_.lastSeconds = TicksToSecondsAtScale(lastTime, m_.timeCodeScale);
    report_.lastTimeText = TimeText(report_.lastSeconds);
    ui_.ShowLastTime(report_.lastTimeText);
    ui_.AppendLog(Format("lgLastTime =%d", static_cast<int>(lastTime)));
    report_.playTimeText = text::kNoDurationLabel;
    ui_.ShowPlayTime(report_.playTimeText);

    // The head again, as the driver read it: the plan looks at these bytes only.
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(m_.fileSize, kHeadLimit)));
    ScopedFileRec file;
    if (OpenFileRec(file.get(), report_.fileName, GENERIC_READ) != 0) {
      return Stop{RunOutcome::OpenFailed, text::kOpenError, file->error};
    }
    const uint32_t got = head.empty() ? 0 : ReadFileRecAt(file.get(), 0, head.data(), static_cast<uint32_t>(head.size()));
    if (got != head.size() || file->size != m_.fileSize) return Stop{RunOutcome::FileChanged, text::kNotMeasured};
    plan_ = PlanDurationInsert(head.data(), got, m_.fileSize, lastTime);
    ui_.ShowProgress(100);
    // Only into the Info the measurement read: another one further on would
    // be the one a later measurement finds.
    if (plan_.room == RoomKind::None || plan_.sourceInfoPos != m_.info.pos) {
      ui_.AppendLog(text::kLogNoRoom);
      return Stop{RunOutcome::NoRoom, text::kNoRoom};
    }
    report_.room = RoomName(plan_.room);
    report_.regionPos = plan_.regionPos;
    report_.regionOld = plan_.oldBytes;
    report_.regionNew = plan_.newBytes;
    report_.durationPos = plan_.durationPayloadPos;
    report_.durationLength = plan_.durationLength;
    NewDurationBytes(lastTime, plan_.durationLength, report_.newBytes);
    ui_.AppendLog(Format("Duration追加 %s %" PRIX64 " %d", RoomName(plan_.room), plan_.roomPos,
                         static_cast<int>(plan_.roomLength)));
    ui_.AppendLog(Format("Region %" PRIX64 " %d", plan_.regionPos, static_cast<int>(plan_.oldBytes.size())));
    ui_.AppendLog(Format("Duration %" PRIX64, plan_.durationPayloadPos));
    ui_.AppendLog(Format("DurationByteLength %d", static_cast<int>(plan_.durationLength)));
    if (checkOnly_) {
      ui_.AppendLog(text::kLogCheckOnly);
      return Stop{RunOutcome::CheckedAddable, text::kWouldAdd};
    }
    if (ui_.CloseRequested()) return Stop{RunOutcome::Cancelled};
    return std::nullopt;
  }

  // Shows what was found and works out the new bytes.
  std::optional<Stop> Decide() {
    const DurationSite& d = m_.duration;
    report_.durationPos = d.payloadPos;
    report_.durationLength = d.length;
    report_.timeCodeScale = m_.timeCodeScale;
    report_.storedSeconds = d.storedSeconds;
    std::memcpy(report_.oldBytes, d.bytes, sizeof report_.oldBytes);
    ui_.AppendLog(Format("Duration %" PRIX64, d.payloadPos));
    ui_.AppendLog(Format("DurationByteLength %d", static_cast<int>(d.length)));
    ui_.AppendLog(Format("DurationByte %.2X %.2X %.2X %.2X", d.bytes[0], d.bytes[1], d.bytes[2], d.bytes[3]));
    ui_.AppendLog(Format("gDurationPlayTime=%f", d.storedSeconds));

    const uint32_t lastTime = report_.lastTime;
    report_.lastSeconds = TicksToSecondsAtScale(lastTime, m_.timeCodeScale);
    report_.lastTimeText = TimeText(report_.lastSeconds);
    ui_.ShowLastTime(report_.lastTimeText);
    ui_.AppendLog(Format("lgLastTime =%d", static_cast<int>(lastTime)));
    report_.playTimeText = TimeText(d.storedSeconds);
    ui_.ShowPlayTime(report_.playTimeText);
    ui_.ShowProgress(100);

    // Nothing is written that was not measured and computed: no block found, or
    // a Duration that is no float of 4 or 8 bytes.
    if (lastTime == 0 || (d.length != 4 && d.length != 8)) return Stop{RunOutcome::NotMeasured, text::kNotMeasured};
    NewDurationBytes(lastTime, d.length, report_.newBytes);
    // The very bytes that stand: no backup, no write, the file's time untouched.
    if (std::memcmp(report_.newBytes, d.bytes, d.length) == 0) {
      return Stop{RunOutcome::AlreadyCorrect, text::kNoRepairNeeded};
    }
    if (checkOnly_) {
      ui_.AppendLog(text::kLogCheckOnly);
      return Stop{RunOutcome::Checked, text::kWouldRewrite};
    }
    if (ui_.CloseRequested()) return Stop{RunOutcome::Cancelled};
    return std::nullopt;
  }

  // The Duration must still be what was measured: same file size, same element, same bytes.
  std::optional<Stop> OpenStillAsMeasured() {
    if (OpenFileRec(video_.get(), report_.fileName, GENERIC_READ | GENERIC_WRITE) != 0) {
      return Stop{RunOutcome::OpenForWriteFailed, text::kOpenForWriteError, video_->error};
    }
    if (adding_) {
      std::vector<uint8_t> now(plan_.oldBytes.size());
      const auto length = static_cast<uint32_t>(now.size());
      if (video_->size != m_.fileSize || ReadFileRecAt(video_.get(), plan_.regionPos, now.data(), length) != length ||
          now != plan_.oldBytes) {
        return Stop{RunOutcome::FileChanged, text::kNotMeasured};
      }
      return std::nullopt;
    }
    const DurationSite& d = m_.duration;
    uint8_t now[8] = {};
    if (video_->size != m_.fileSize || !IsDurationPayloadAt(video_.get(), d.payloadPos, d.length) ||
        ReadFileRecAt(video_.get(), d.payloadPos, now, d.length) != d.length ||
        std::memcmp(now, d.bytes, d.length) != 0) {
      return Stop{RunOutcome::FileChanged, text::kNotMeasured};
    }
    return std::nullopt;
  }

  // The info file must hold the bytes from before the first rewrite. Makes it
  // when there is none; an existing one must be a backup of this very Duration.
  std::optional<Stop> BackUp() {
    const DurationSite& d = m_.duration;
    std::string infoPath;
    if (!InfoFileName(report_.fileName, infoPath)) return Stop{RunOutcome::BackupFailed, text::kInfoNotCreated};
    if (FileFound(infoPath) != 0) {
      ui_.AppendLog(text::kLogMakingInfo);
      const InfoRecord record = adding_ ? RegionRecord() : RewriteRecord();
      int error = 0;
      report_.backupMade = MakeInfoFile(ui_, record, infoPath, &error);
      if (!report_.backupMade) return Stop{RunOutcome::BackupFailed, nullptr, error};
      return std::nullopt;
    }
    // An existing record must be a backup of these very bytes.
    InfoRecord saved;
    const bool good = ReadInfoFile(infoPath, saved) == InfoFileStatus::Good;
    const bool same = adding_ ? good && saved.Version == info_layout::kVersionRegion &&
                                    saved.RegionPos == plan_.regionPos && saved.OldBytes == plan_.oldBytes
                              : good && saved.DurationPos == d.payloadPos && saved.DurationByteLength == d.length;
    if (!same) return Stop{RunOutcome::BackupFailed, text::kInfoBad};
    return std::nullopt;
  }

  InfoRecord RewriteRecord() const {
    const DurationSite& d = m_.duration;
    InfoRecord record;
    record.DurationPos = d.payloadPos;
    record.DurationByteLength = d.length;
    std::memcpy(record.DurationByte, d.bytes, sizeof record.DurationByte);
    return record;
  }

  // The whole changed region, before and after, and where the new Duration and
  // a kept Info CRC-32 lie in it: what Restore needs to know that it still stands.
  InfoRecord RegionRecord() const {
    InfoRecord record;
    record.Version = info_layout::kVersionRegion;
    record.RegionPos = plan_.regionPos;
    record.OldBytes = plan_.oldBytes;
    record.NewBytes = plan_.newBytes;
    record.DurationPos = plan_.durationPayloadPos;
    record.DurationByteLength = plan_.durationLength;
    const uint64_t crcPos = plan_.infoDataPos + kCrcPayloadOffset;
    const uint64_t regionEnd = plan_.regionPos + plan_.oldBytes.size();
    if (plan_.infoCrcTrue && crcPos >= plan_.regionPos && crcPos + 4 <= regionEnd) record.CrcPos = crcPos;
    return record;
  }

  Stop Write() {
    const DurationSite& d = m_.duration;
    FileRec* video = video_.get();
    const InfoCrc crc = InfoCrcAt(video, m_.info.dataPos, m_.info.size);
    // Unread, a CRC-32 would be left stale by the write.
    if (video->readFailed) return Stop{RunOutcome::FileChanged, text::kNotMeasured};
    SeekFileRec(video, static_cast<int64_t>(d.payloadPos), FILE_BEGIN);
    uint32_t written = 0;
    for (uint32_t i = 0; i < d.length; ++i) written += WriteFileRec(video, &report_.newBytes[i], 1);
    const int writeError = video->error;
    // Read back from Info: the new value where it was meant, a true CRC-32 still true.
    const auto stands = [&] {
      return DurationStands(video, m_.info.dataPos, m_.info.size, d.payloadPos, report_.newBytes, d.length, crc.present);
    };
    const bool complete =
        FinishDurationWrite(video, d.payloadPos, d.bytes, d.length, written, crc, report_.written, stands);
    SetTimeBack();
    video_.Close();
    if (!complete) return Stop{RunOutcome::RewriteIncomplete, text::kMaybeFailed, writeError ? writeError : video->error};
    return Stop{RunOutcome::Rewritten, text::kRewritten};
  }

  Stop WriteAdd() {
    FileRec* video = video_.get();
    const auto stands = [&] {
      std::vector<uint8_t> now(plan_.newBytes.size());
      const auto length = static_cast<uint32_t>(now.size());
      return ReadFileRecAt(video, plan_.regionPos, now.data(), length) == length && now == plan_.newBytes &&
             DurationStands(video, plan_.infoDataPos, plan_.infoSize, plan_.durationPayloadPos, report_.newBytes,
                            plan_.durationLength, plan_.infoCrcTrue);
    };
    int error = 0;
    const bool complete = WriteRegion(video, plan_.regionPos, plan_.newBytes, plan_.oldBytes, stands, report_.written, error);
    SetTimeBack();
    video_.Close();
    if (!complete) return Stop{RunOutcome::RewriteIncomplete, text::kMaybeFailed, error};
    return Stop{RunOutcome::Added, text::kRewritten};
  }

  // Puts the time read at the start back after a write; one that could not be
  // set back is said, as Restore says it.
  void SetTimeBack() {
    if (keepTime_ && timeRead_ && report_.written && !SetFileLastWriteTime(video_.get(), savedTime_)) {
      ui_.ShowMessage(text::kSetTimeFailed);
    }
  }

  WindowSurface& ui_;
  RunReport& report_;
  bool checkOnly_ = false;
  bool keepTime_ = true;
  ScopedFileRec video_;
  timespec savedTime_{};
  bool timeRead_ = false;
  Measurement m_;
  bool adding_ = false;
  InsertPlan plan_;
};

}  // namespace

RunReport RunCommand(WindowSurface& ui) {
  RunReport report;
  Run run(ui, report);
  if (report.fileName.empty()) {
    ui.ShowMessage(text::kNoFileName);
    return report;
  }
  ui.ClearLog();
  // Nothing of an earlier file's result stays on show while this one runs.
  ui.ShowLastTime("");
  ui.ShowPlayTime("");
  ui.ShowProgress(0);
  ui.SetStage(-1);
  const Stop stop = run.Go();
  report.outcome = stop.outcome;
  report.reason = TellStop(ui, stop.message, stop.error);
  return report;
}
