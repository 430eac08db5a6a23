#include <cstring>
#include <optional>

#include "fileio/filetime.h"
#include "measure/format.h"
#include "measure/texts.h"
#include "repair/commands.h"
#include "repair/duration_site.h"
#include "repair/info_crc.h"
#include "repair/info_file.h"
#include "repair/makeformat.h"

namespace {

struct Stop {
  RestoreOutcome outcome;
  const char* message = nullptr;
  int error = 0;
};

class Restore {
 public:
  Restore(WindowSurface& ui, RestoreReport& report) : ui_(ui), report_(report) {
    report_.fileName = ui.GetFileName();
    keepTime_ = ui.KeepUpdateChecked();
  }

  Stop Go() {
    if (auto stop = ReadBackup()) return *stop;
    if (auto stop = OpenAndCheck()) return *stop;
    return Write();
  }

 private:
  std::optional<Stop> ReadBackup() {
    std::string infoPath;
    const InfoFileStatus status =
        InfoFileName(report_.fileName, infoPath) ? ReadInfoFile(infoPath, saved_) : InfoFileStatus::Missing;
    if (status == InfoFileStatus::Missing) return Stop{RestoreOutcome::InfoMissing, text::kInfoMissing};
    if (status == InfoFileStatus::Bad || saved_.Version == info_layout::kVersionRegion) {
      return Stop{RestoreOutcome::InfoBad, text::kInfoBad};
    }
    report_.durationPos = saved_.DurationPos;
    report_.durationLength = saved_.DurationByteLength;
    std::memcpy(report_.bytes, saved_.DurationByte, 8);
    return std::nullopt;
  }

  std::optional<Stop> OpenAndCheck() {
    if (ui_.CloseRequested()) return Stop{RestoreOutcome::Cancelled};
    if (OpenFileRec(video_.get(), report_.fileName, GENERIC_READ | GENERIC_WRITE) != 0) {
      return Stop{RestoreOutcome::OpenForWriteFailed, text::kOpenForWriteError, video_->error};
    }
    // Only where a Duration of the saved length stands: an info file left from a
    // remuxed or replaced video must not be written into it at a random place.
    if (!IsDurationPayloadAt(video_.get(), saved_.DurationPos, saved_.DurationByteLength)) {
      return Stop{RestoreOutcome::InfoBad, text::kInfoBad};
    }
    if (keepTime_) {
      const bool timeRead = GetFileLastWriteTime(video_.get(), &savedTime_);
      ui_.AppendLog(timeRead ? "1" : "0");
      if (timeRead) {
        char text[512] = {};
        FileTimeToText(savedTime_, text);
        ui_.AppendLog(text::kLogTimeRead);
        ui_.AppendLog(text);
      } else {
        ui_.ShowMessage(text::kGetTimeFailed);
        savedTime_ = timespec{};
      }
    }
    return std::nullopt;
  }

  Stop Write() {
    FileRec* video = video_.get();
    const InfoCrc crc = FindInfoCrc(video, saved_.DurationPos);
    // The bytes there now, to put back if the write fails part-way; and a CRC-32
    // that could not be read would be left stale.
    uint8_t before[8] = {};
    const uint32_t length = saved_.DurationByteLength;
    bool complete = ReadFileRecAt(video, saved_.DurationPos, before, length) == length && !video->readFailed &&
                    SeekFileRec(video, static_cast<int64_t>(saved_.DurationPos), FILE_BEGIN) == saved_.DurationPos;
    int error = 0;
    if (complete) {
      const uint32_t written = WriteFileRec(video, saved_.DurationByte, length);
      error = video->error;
      complete = FinishDurationWrite(video, saved_.DurationPos, before, length, written, crc, report_.written);
    } else {
      FlushFileRec(video);
    }
    if (keepTime_) {
      const bool timeSet = SetFileLastWriteTime(video, savedTime_);
      ui_.AppendLog(timeSet ? "1" : "0");
      if (!timeSet) ui_.ShowMessage(text::kSetTimeFailed);
    }
    video_.Close();
    if (!complete) return Stop{RestoreOutcome::RestoreIncomplete, text::kMaybeFailed, error ? error : video->error};
    return Stop{RestoreOutcome::Restored, text::kRestored};
  }

  WindowSurface& ui_;
  RestoreReport& report_;
  bool keepTime_ = true;
  InfoRecord saved_;
  ScopedFileRec video_;
  timespec savedTime_{};
};

}  // namespace

RestoreReport RestoreCommand(WindowSurface& ui) {
  RestoreReport report;
  Restore restore(ui, report);
  if (report.fileName.empty()) {
    ui.ShowMessage(text::kNoFile);
    return report;
  }
  ui.ClearLog();
  const Stop stop = restore.Go();
  report.outcome = stop.outcome;
  if (stop.error != 0) {
    report.reason = FailureReason(stop.error);
    if (stop.message) ui.AppendLog(Format("%s: %s", stop.message, report.reason.c_str()));
  }
  if (stop.message) ui.ShowMessage(stop.message);
  return report;
}
