#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <optional>

#include "fileio/filetime.h"
#include "measure/format.h"
#include "measure/measure.h"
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
    return adding_ ? WriteAdd() : Write();
  }

 private:
  std::optional<Stop> Measure() {
    if (OpenFileRec(video_.get(), report_.fileName, GENERIC_READ) != 0) {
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
    report_.lastTime = FindLastTime(ui_, video_.get(), &m_);
    video_.Close();
    switch (m_.status) {
      case MeasureStatus::Cancelled: return Stop{RunOutcome::Cancelled};
      case MeasureStatus::NotMatroska:
        report_.forgetName = true;
        return Stop{RunOutcome::NotMatroska};
      case MeasureStatus::Finalised: return Stop{RunOutcome::NoRepairNeeded};
      // Unread is not "no Matroska file": the name stays, the reason is given.
      case MeasureStatus::HeadUnread: return Stop{RunOutcome::NotMeasured, nullptr, m_.headError};
      case MeasureStatus::NoSegment: report_.messages.emplace_back(text::kNoSegment); break;
      default: break;
    }
    // A read that failed part-way would pass for the end of the file and give
    // an earlier time than the file holds: nothing measured, nothing written.
    if (m_.readFailed) return Stop{RunOutcome::NotMeasured};
    // No Duration stored: one can be added when the play time was measured.
    adding_ = !m_.duration.Found();
    if (adding_ && (m_.status != MeasureStatus::Measured || m_.lastTime == 0)) {
      return Stop{RunOutcome::NoDuration};
    }
    return std::nullopt;
  }

  // Where a new Duration would go: the room in the head, and the region it changes.
  std::optional<Stop> DecideAdd() {
    const uint32_t lastTime = report_.lastTime;
    ui_.AppendLog(text::kLogNoDuration);
    ShowTimes(text::kNoDurationLabel);

    // The head again, as the driver read it: the plan looks at these bytes only.
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(m_.fileSize, kHeadLimit)));
    ScopedFileRec file;
    if (OpenFileRec(file.get(), report_.fileName, GENERIC_READ) != 0) {
      return Stop{RunOutcome::OpenFailed, nullptr, file->error};
    }
    const uint32_t got = head.empty() ? 0 : ReadFileRecAt(file.get(), 0, head.data(), static_cast<uint32_t>(head.size()));
    if (got != head.size() || file->size != m_.fileSize) return Stop{RunOutcome::FileChanged};
    plan_ = PlanDurationInsert(head.data(), got, m_.fileSize, lastTime);
    ui_.ShowProgress(100);
    // Only into the Info the measurement read: another one further on would
    // be the one a later measurement finds.
    if (plan_.room == RoomKind::None || plan_.sourceInfoPos != m_.info.pos) {
      ui_.AppendLog(text::kLogNoRoom);
      return Stop{RunOutcome::NoRoom};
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
      return Stop{RunOutcome::CheckedAddable};
    }
    if (ui_.CloseRequested()) return Stop{RunOutcome::Cancelled};
    return std::nullopt;
  }

  // Shows what was found and works out the new bytes.
  std::optional<Stop> Decide() {
    const DurationSite& d = m_.duration;
    report_.durationPos = d.payloadPos;
    report_.durationLength = d.length;
    report_.storedSeconds = d.storedSeconds;
    std::memcpy(report_.oldBytes, d.bytes, sizeof report_.oldBytes);
    ui_.AppendLog(Format("Duration %" PRIX64, d.payloadPos));
    ui_.AppendLog(Format("DurationByteLength %d", static_cast<int>(d.length)));
    ui_.AppendLog(Format("DurationByte %.2X %.2X %.2X %.2X", d.bytes[0], d.bytes[1], d.bytes[2], d.bytes[3]));
    ui_.AppendLog(Format("gDurationPlayTime=%f", d.storedSeconds));

    const uint32_t lastTime = report_.lastTime;
    ShowTimes(TimeText(d.storedSeconds));
    ui_.ShowProgress(100);

    // Nothing is written that was not measured and computed: no block found, or
    // a Duration that is no float of 4 or 8 bytes.
    if (lastTime == 0 || (d.length != 4 && d.length != 8)) return Stop{RunOutcome::NotMeasured};
    NewDurationBytes(lastTime, d.length, report_.newBytes);
    // The very bytes that stand: no backup, no write, the file's time untouched.
    if (std::memcmp(report_.newBytes, d.bytes, d.length) == 0) {
      return Stop{RunOutcome::AlreadyCorrect};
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
      return Stop{RunOutcome::OpenForWriteFailed, nullptr, video_->error};
    }
    if (adding_) {
      std::vector<uint8_t> now(plan_.oldBytes.size());
      const auto length = static_cast<uint32_t>(now.size());
      if (video_->size != m_.fileSize || ReadFileRecAt(video_.get(), plan_.regionPos, now.data(), length) != length ||
          now != plan_.oldBytes) {
        return Stop{RunOutcome::FileChanged};
      }
      return std::nullopt;
    }
    const DurationSite& d = m_.duration;
    uint8_t now[8] = {};
    if (video_->size != m_.fileSize || !IsDurationPayloadAt(video_.get(), d.payloadPos, d.length) ||
        ReadFileRecAt(video_.get(), d.payloadPos, now, d.length) != d.length ||
        std::memcmp(now, d.bytes, d.length) != 0) {
      return Stop{RunOutcome::FileChanged};
    }
    return std::nullopt;
  }

  // The info file must hold the bytes from before the first rewrite. Makes it
  // when there is none; an existing one must be a backup of this very Duration.
  std::optional<Stop> BackUp() {
    const DurationSite& d = m_.duration;
    std::string infoPath;
    if (!InfoFileName(report_.fileName, infoPath)) return Stop{RunOutcome::BackupFailed};
    if (FileFound(infoPath) != 0) {
      ui_.AppendLog(text::kLogMakingInfo);
      const InfoRecord record = adding_ ? RegionRecord() : RewriteRecord();
      InfoFileFailure failure;
      report_.backupMade = MakeInfoFile(record, infoPath, failure);
      if (!report_.backupMade) return Stop{RunOutcome::BackupFailed, failure.message, failure.error};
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
    const uint64_t crcPos = plan_.infoCrcPos;
    const uint64_t regionEnd = plan_.regionPos + plan_.oldBytes.size();
    if (crcPos != 0 && crcPos >= plan_.regionPos && crcPos + 4 <= regionEnd) record.CrcPos = crcPos;
    return record;
  }

  Stop Write() {
    const DurationSite& d = m_.duration;
    FileRec* video = video_.get();
    const InfoCrc crc = InfoCrcAt(video, m_.info.DataPos(), m_.info.size);
    // Unread, a CRC-32 would be left stale by the write.
    if (video->readFailed) return Stop{RunOutcome::FileChanged};
    SeekFileRec(video, static_cast<int64_t>(d.payloadPos), FILE_BEGIN);
    uint32_t written = 0;
    for (uint32_t i = 0; i < d.length; ++i) written += WriteFileRec(video, &report_.newBytes[i], 1);
    const int writeError = video->error;
    // Read back from Info: the new value where it was meant, a true CRC-32 still true.
    const auto stands = [&] {
      return DurationStands(video, m_.info.DataPos(), m_.info.size, d.payloadPos, report_.newBytes, d.length, crc.present);
    };
    const bool complete =
        FinishDurationWrite(video, d.payloadPos, d.bytes, d.length, written, crc, report_.written, stands);
    SetTimeBack();
    video_.Close();
    if (!complete) return Stop{RunOutcome::RewriteIncomplete, nullptr, writeError ? writeError : video->error};
    return Stop{RunOutcome::Rewritten};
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
    if (!complete) return Stop{RunOutcome::RewriteIncomplete, nullptr, error};
    return Stop{RunOutcome::Added};
  }

  // Puts the time read at the start back after a write; one that could not be
  // set back is said, as Restore says it.
  void SetTimeBack() {
    if (keepTime_ && timeRead_ && report_.written && !SetFileLastWriteTime(video_.get(), savedTime_)) {
      report_.messages.emplace_back(text::kSetTimeFailed);
    }
  }

  // The measured time and the stored one, as the two labels show them.
  void ShowTimes(std::string stored) {
    report_.timeCodeScale = TimecodeScaleInForce(m_.timeCodeScale);
    report_.lastSeconds = TicksToSecondsAtScale(report_.lastTime, report_.timeCodeScale);
    report_.lastTimeText = TimeText(report_.lastSeconds);
    ui_.AppendLog(Format("lgLastTime =%d", static_cast<int>(report_.lastTime)));
    report_.playTimeText = std::move(stored);
  }

  ProgressPort& ui_;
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

RunReport RunCommand(const CommandRequest& request, ProgressPort& ui) {
  RunReport report;
  Run run(request, ui, report);
  const Stop stop = request.path.empty() ? Stop{RunOutcome::NoFileName} : run.Go();
  EndCommand(ui, stop, report);
  return report;
}
