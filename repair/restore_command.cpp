#include <cstring>
#include <optional>

#include "fileio/filetime.h"
#include "measure/format.h"
#include "measure/texts.h"
#include "repair/command_support.h"
#include "repair/commands.h"
#include "repair/duration_site.h"
#include "repair/info_crc.h"
#include "repair/info_file.h"
#include "repair/makeformat.h"
#include "repair/write_check.h"

namespace {

using Stop = CommandStop<RestoreOutcome>;

class Restore {
 public:
  Restore(const CommandRequest& request, ProgressPort& ui, RestoreReport& report)
      : ui_(ui), report_(report), keepTime_(request.keepTime) {
    report_.fileName = request.path;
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
    if (status == InfoFileStatus::Missing) return Stop{RestoreOutcome::InfoMissing};
    if (status == InfoFileStatus::Bad) return Stop{RestoreOutcome::InfoBad};
    region_ = saved_.Version == info_layout::kVersionRegion;
    report_.durationPos = saved_.DurationPos;
    report_.durationLength = saved_.DurationByteLength;
    std::memcpy(report_.bytes, saved_.DurationByte, 8);
    report_.region = region_;
    report_.regionPos = saved_.RegionPos;
    report_.regionBytes = saved_.OldBytes;
    return std::nullopt;
  }

  // The region of an added Duration may be written back only where what was
  // written still stands: byte for byte, but for the Duration's payload and
  // the Info CRC-32, which a later Run may have rewritten.
  bool RegionStands() {
    const auto length = static_cast<uint32_t>(saved_.NewBytes.size());
    now_.assign(length, 0);
    if (saved_.RegionPos > video_->size || video_->size - saved_.RegionPos < length ||
        ReadFileRecAt(video_.get(), saved_.RegionPos, now_.data(), length) != length || video_->readFailed) {
      return false;
    }
    if (now_ == saved_.OldBytes) return true;  // already the original
    const auto inside = [](uint64_t at, uint64_t from, uint64_t count) { return at >= from && at - from < count; };
    for (uint32_t i = 0; i < length; ++i) {
      const uint64_t at = saved_.RegionPos + i;
      if (inside(at, saved_.DurationPos, saved_.DurationByteLength)) continue;
      if (saved_.CrcPos != 0 && inside(at, saved_.CrcPos, 4)) continue;
      if (now_[i] != saved_.NewBytes[i]) return false;
    }
    return IsDurationPayloadAt(video_.get(), saved_.DurationPos, saved_.DurationByteLength);
  }

  std::optional<Stop> OpenAndCheck() {
    if (ui_.CloseRequested()) return Stop{RestoreOutcome::Cancelled};
    if (OpenFileRec(video_.get(), report_.fileName, GENERIC_READ | GENERIC_WRITE) != 0) {
      return Stop{RestoreOutcome::OpenForWriteFailed, nullptr, video_->error};
    }
    // Only where a Duration of the saved length stands: an info file left from a
    // remuxed or replaced video must not be written into it at a random place.
    if (region_ ? !RegionStands() : !IsDurationPayloadAt(video_.get(), saved_.DurationPos, saved_.DurationByteLength)) {
      return Stop{RestoreOutcome::InfoBad};
    }
    if (keepTime_) {
      const bool timeRead = GetFileLastWriteTime(video_.get(), &savedTime_);
      ui_.AppendLog(timeRead ? "1" : "0");
      if (timeRead) {
        LogFileTime(ui_, savedTime_);
      } else {
        report_.messages.emplace_back(text::kGetTimeFailed);
        savedTime_ = timespec{};
      }
    }
    return std::nullopt;
  }

  Stop WriteRegionBack() {
    FileRec* video = video_.get();
    const auto stands = [&] {
      std::vector<uint8_t> back(saved_.OldBytes.size());
      const auto length = static_cast<uint32_t>(back.size());
      return ReadFileRecAt(video, saved_.RegionPos, back.data(), length) == length && back == saved_.OldBytes;
    };
    int error = 0;
    const bool complete = WriteRegion(video, saved_.RegionPos, saved_.OldBytes, now_, stands, report_.written, error);
    SetTimeBack();
    video_.Close();
    if (!complete) return Stop{RestoreOutcome::RestoreIncomplete, nullptr, error};
    return Stop{RestoreOutcome::Restored};
  }

  void SetTimeBack() {
    if (!keepTime_) return;
    const bool timeSet = SetFileLastWriteTime(video_.get(), savedTime_);
    ui_.AppendLog(timeSet ? "1" : "0");
    if (!timeSet) report_.messages.emplace_back(text::kSetTimeFailed);
  }

  Stop Write() {
    if (region_) return WriteRegionBack();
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
      // Read back: the saved bytes where they belong, a true CRC-32 still true.
      const auto stands = [&] {
        uint8_t back[8] = {};
        return ReadFileRecAt(video, saved_.DurationPos, back, length) == length &&
               std::memcmp(back, saved_.DurationByte, length) == 0 &&
               (!crc.present || InfoCrcAt(video, crc.infoDataPos, crc.infoSize).present);
      };
      complete = FinishDurationWrite(video, saved_.DurationPos, before, length, written, crc, report_.written, stands);
    } else {
      FlushFileRec(video);
    }
    SetTimeBack();
    video_.Close();
    if (!complete) return Stop{RestoreOutcome::RestoreIncomplete, nullptr, error ? error : video->error};
    return Stop{RestoreOutcome::Restored};
  }

  ProgressPort& ui_;
  RestoreReport& report_;
  bool keepTime_;
  InfoRecord saved_;
  bool region_ = false;
  std::vector<uint8_t> now_;  // the region as it stood before the write back
  ScopedFileRec video_;
  timespec savedTime_{};
};

}  // namespace

RestoreReport RestoreCommand(const CommandRequest& request, ProgressPort& ui) {
  RestoreReport report;
  Restore restore(request, ui, report);
  const Stop stop = request.path.empty() ? Stop{RestoreOutcome::NoFileName} : restore.Go();
  EndCommand(ui, stop, report);
  return report;
}
