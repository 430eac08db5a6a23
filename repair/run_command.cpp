#include <cinttypes>
#include <cstring>
#include <optional>

#include "fileio/filetime.h"
#include "measure/format.h"
#include "measure/measure.h"
#include "measure/run_state.h"
#include "measure/texts.h"
#include "repair/commands.h"
#include "repair/duration_site.h"
#include "repair/duration_value.h"
#include "repair/info_crc.h"
#include "repair/info_file.h"
#include "repair/makeformat.h"

namespace {

std::string TimeText(double seconds) {
  char text[32] = {};
  if (timeformat(seconds, text) == 0) return text;
  // A negative stored Duration: show it as such rather than no text at all.
  char positive[32] = {};
  timeformat(-seconds, positive);
  return std::string("-") + positive;
}

// Where a run ends short of a rewrite: its outcome, the message the user sees
// (none when already told, or when the window is closing), and the system's
// reason when a file operation failed.
struct Stop {
  RunOutcome outcome;
  const char* message = nullptr;
  int error = 0;
};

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
    if (auto stop = Decide()) return *stop;
    if (auto stop = OpenStillAsMeasured()) return *stop;
    if (auto stop = BackUp()) return *stop;
    return Write();
  }

 private:
  std::optional<Stop> Measure() {
    if (OpenFileRec(video_.get(), report_.fileName, GENERIC_READ) != 0) {
      return Stop{RunOutcome::OpenFailed, text::kOpenError, video_->error};
    }
    if (keepTime_) {
      timeRead_ = GetFileLastWriteTime(video_.get(), &savedTime_);
      if (timeRead_) {
        char text[512] = {};
        FileTimeToText(savedTime_, text);
        ui_.AppendLog(text::kLogTimeRead);
        ui_.AppendLog(text);
      } else {
        ui_.AppendLog(text::kLogTimeReadFailed);
      }
    }
    ResetRunState(gRunState);
    ui_.SetStage(-1);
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
    if (!m_.duration.Found()) return Stop{RunOutcome::NoDuration, text::kNotMeasured};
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
      return Stop{RunOutcome::Checked};
    }
    if (ui_.CloseRequested()) return Stop{RunOutcome::Cancelled};
    return std::nullopt;
  }

  // The Duration must still be what was measured: same file size, same element, same bytes.
  std::optional<Stop> OpenStillAsMeasured() {
    if (OpenFileRec(video_.get(), report_.fileName, GENERIC_READ | GENERIC_WRITE) != 0) {
      return Stop{RunOutcome::OpenForWriteFailed, text::kOpenForWriteError, video_->error};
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
      InfoRecord record;
      record.DurationPos = d.payloadPos;
      record.DurationByteLength = d.length;
      std::memcpy(record.DurationByte, d.bytes, sizeof record.DurationByte);
      int error = 0;
      report_.backupMade = MakeInfoFile(ui_, record, infoPath, &error);
      if (!report_.backupMade) return Stop{RunOutcome::BackupFailed, nullptr, error};
      return std::nullopt;
    }
    InfoRecord saved;
    if (ReadInfoFile(infoPath, saved) != InfoFileStatus::Good || saved.DurationPos != d.payloadPos ||
        saved.DurationByteLength != d.length) {
      return Stop{RunOutcome::BackupFailed, text::kInfoBad};
    }
    return std::nullopt;
  }

  Stop Write() {
    const DurationSite& d = m_.duration;
    FileRec* video = video_.get();
    const InfoCrc crc = FindInfoCrc(video, d.payloadPos);
    // Unread, a CRC-32 would be left stale by the write.
    if (video->readFailed) return Stop{RunOutcome::FileChanged, text::kNotMeasured};
    SeekFileRec(video, static_cast<int64_t>(d.payloadPos), FILE_BEGIN);
    uint32_t written = 0;
    for (uint32_t i = 0; i < d.length; ++i) written += WriteFileRec(video, &report_.newBytes[i], 1);
    const int writeError = video->error;
    const bool complete = FinishDurationWrite(video, d.payloadPos, d.bytes, d.length, written, crc, report_.written);
    // A time that could not be set back is said, as Restore says it.
    if (keepTime_ && timeRead_ && report_.written && !SetFileLastWriteTime(video, savedTime_)) {
      ui_.ShowMessage(text::kSetTimeFailed);
    }
    video_.Close();
    if (!complete) return Stop{RunOutcome::RewriteIncomplete, text::kMaybeFailed, writeError ? writeError : video->error};
    return Stop{RunOutcome::Rewritten, text::kRewritten};
  }

  WindowSurface& ui_;
  RunReport& report_;
  bool checkOnly_ = false;
  bool keepTime_ = true;
  ScopedFileRec video_;
  timespec savedTime_{};
  bool timeRead_ = false;
  Measurement m_;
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
  const Stop stop = run.Go();
  report.outcome = stop.outcome;
  if (stop.error != 0) {
    report.reason = FailureReason(stop.error);
    // A message shown further down (the info file's) came with its reason already.
    if (stop.message) ui.AppendLog(Format("%s: %s", stop.message, report.reason.c_str()));
  }
  if (stop.message) ui.ShowMessage(stop.message);
  return report;
}
