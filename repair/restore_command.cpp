#include <cerrno>
#include <cstring>
#include <optional>

#include "fileio/filetime.h"
#include "matroska/head.h"
#include "port/format.h"
#include "port/makeformat.h"
#include "port/texts.h"
#include "repair/backup_place.h"
#include "repair/binding.h"
#include "repair/change.h"
#include "repair/command_support.h"
#include "repair/commands.h"
#include "repair/info_file.h"
#include "repair/kept_time.h"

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
    const BackupPlaces places = PlacesOf(report_.fileName);
    FoundBackup found;
    {
      // Read only, to tell the video's own backup from others'; the handle
      // that writes checks it again.
      ScopedFileRec look;
      found = FindOwnBackup(OpenFileRec(look.get(), report_.fileName, GENERIC_READ) ? look.get() : nullptr, places);
    }
    switch (found.status) {
      case BackupFind::Missing:
        return Stop{RestoreOutcome::InfoMissing};
      case BackupFind::Bad:
        return Stop{RestoreOutcome::InfoBad};
      case BackupFind::Foreign:
        // Said after the search for a writer: a recorder at work changes the file.
        foreignOnly_ = true;
        return std::nullopt;
      case BackupFind::Unread:  // as a change that cannot be read to check it
        return Stop{RestoreOutcome::InfoBad, nullptr, found.error};
      case BackupFind::Own:
        break;
    }
    if (found.path != places.usual) ui_.AppendLog(Format("%s: %s", text::kLogInfoPlace, found.path.c_str()));
    report_.backupPath = found.path;
    infoPath_ = found.path;
    InfoRecord saved = std::move(found.record);
    change_ = ChangeOf(saved);
    report_.change = change_;
    saved_ = std::move(saved);
    return std::nullopt;
  }

  // The region as it stands now: what is put back if the write fails part-way.
  bool ReadNow() {
    const auto length = static_cast<uint32_t>(change_.oldBytes.size());
    now_.assign(length, 0);
    return change_.regionPos <= video_->size && video_->size - change_.regionPos >= length &&
           ReadFileRecAt(video_.get(), change_.regionPos, now_.data(), length) == length && !video_->readFailed;
  }

  // The change may be undone only where it still stands: a Duration of the
  // saved length where the record says (an info file left from a remuxed or
  // replaced video must not be written into it at a random place), and an
  // added Duration's region as written, byte for byte but for the Duration's
  // payload and the Info CRC-32, which a later Run may have rewritten.
  bool ChangeStands() {
    if (change_.kind == ChangeKind::Addition) {
      if (!ReadNow()) return false;
      if (now_ == change_.oldBytes) return true;  // already the original
      const auto inside = [](uint64_t at, uint64_t from, uint64_t count) { return at >= from && at - from < count; };
      for (size_t i = 0; i < now_.size(); ++i) {
        const uint64_t at = change_.regionPos + i;
        if (inside(at, change_.durationPos, change_.durationLength)) continue;
        if (change_.crcPos != 0 && inside(at, change_.crcPos, 4)) continue;
        if (now_[i] != change_.newBytes[i]) return false;
      }
    }
    info_ = InfoHolding(video_.get(), change_.durationPos);
    return info_ && HoldsDurationAt(*info_, change_.durationPos, change_.durationLength);
  }

  std::optional<Stop> OpenAndCheck() {
    if (ui_.CloseRequested()) return Stop{RestoreOutcome::Cancelled};
    // A recorder at work would write its own Duration over, or around, ours.
    // Looked for before our own write access, which would hide whether others have it.
    if (OpenFileRec(video_.get(), report_.fileName, GENERIC_READ)) {
      if (std::string writers = OtherWritersOf(ui_, video_.get(), report_.writersUnknown); !writers.empty()) {
        return Stop{RestoreOutcome::Recording, nullptr, 0, std::move(writers)};
      }
      (void)video_.Close();  // only read: a failed close loses nothing
    }
    if (foreignOnly_) return Stop{RestoreOutcome::InfoForeign};
    if (!OpenFileRec(video_.get(), report_.fileName, GENERIC_READ | GENERIC_WRITE)) {
      return Stop{RestoreOutcome::OpenForWriteFailed, nullptr, video_->error};
    }
    // The video that is written must be the one the backup came from.
    int error = 0;
    switch (MatchBinding(video_.get(), saved_, error)) {
      case BindingState::Own:
      case BindingState::Unbound:
        break;
      case BindingState::Unread:
        return Stop{RestoreOutcome::InfoBad, nullptr, error};
      case BindingState::Foreign:
      case BindingState::Bad:
        return Stop{RestoreOutcome::InfoForeign};
    }
    if (!ChangeStands()) return Stop{RestoreOutcome::InfoBad};
    if (keepTime_) {
      const bool timeRead = GetFileLastWriteTime(video_.get(), &savedTime_);
      ui_.AppendLog(timeRead ? "1" : "0");
      if (timeRead) {
        LogFileTime(ui_, savedTime_);
      } else {
        report_.timeNotRead = true;
        report_.timeReason = FailureReason(errno);
        savedTime_ = timespec{};
      }
      // The time before the first fix, where a crash may have kept a write
      // of ours from setting it back.
      keptTime_ = savedTime_;
      timespec backupMade{};
      if (timeRead && BackupMadeAt(infoPath_, &backupMade)) {
        keptTime_ = RecordedTimeToKeep(saved_, backupMade, savedTime_).value_or(savedTime_);
      }
    }
    return std::nullopt;
  }

  void SetTimeBack() {
    if (!keepTime_) return;
    const bool timeSet = SetFileLastWriteTime(video_.get(), keptTime_, &report_.timeReason);
    ui_.AppendLog(timeSet ? "1" : "0");
    if (!timeSet) {
      report_.timeNotSetBack = true;
    } else if (!SameTime(keptTime_, savedTime_)) {
      ui_.AppendLog(text::kLogTimeFromBackup);
    }
  }

  // A rewrite put back in one write: the old Duration and, where Info's
  // CRC-32 is true or a crash left it untrue for the old Duration, the CRC-32
  // made true for it. The undo is planned as a change from now to the original.
  std::optional<Change> PlanUndo() {
    const std::vector<uint8_t>& original = change_.oldBytes;
    crashed_ = info_->crc && !info_->crcTrue && CrcTrueWith(video_.get(), *info_, change_.durationPos, original);
    if (crashed_) ui_.AppendLog(text::kLogCrashCrc);
    return PlanRewrite(video_.get(), *info_, change_.durationPos, original, info_->crcTrue || crashed_);
  }

  Stop Write() {
    FileRec* video = video_.get();
    // A rewritten Duration's span is planned on the Info as it stands; an
    // added one's region holds the CRC-32 as it was.
    const bool rewrite = change_.kind == ChangeKind::Rewrite;
    std::optional<Change> undo;
    if (rewrite) {
      undo = PlanUndo();
    } else {
      undo = change_;
      undo->oldBytes = now_;
      undo->newBytes = change_.oldBytes;
    }
    int error = 0;
    bool complete = false;
    // A span that could not be read would leave a CRC-32 stale.
    if (!undo) {
      (void)FlushFileRec(video);  // nothing written: the outcome is the same either way
      error = video->error;
    } else {
      const bool crcKept = rewrite && undo->crcPos != 0;
      const auto holds = [&] {
        if (!crcKept) return true;
        const std::optional<InfoModel> now = InfoHolding(video, change_.durationPos);
        return now && now->crcTrue;
      };
      complete = WriteRegion(video, undo->regionPos, undo->newBytes, undo->oldBytes, holds, report_.written, error);
    }
    SetTimeBack();
    (void)video_.Close();  // anything written was flushed above: a failed close loses nothing
    if (!complete) return Stop{RestoreOutcome::RestoreIncomplete, nullptr, error};
    if (crashed_) ui_.AppendLog(text::kLogCrashUndone);
    return Stop{RestoreOutcome::Restored};
  }

  ProgressPort& ui_;
  RestoreReport& report_;
  bool keepTime_;
  bool foreignOnly_ = false;  // only backups of other files were found
  Change change_;
  std::optional<InfoModel> info_;  // where the change stands: the Info as checked before the write
  std::vector<uint8_t> now_;       // the region as it stood before the write back
  ScopedFileRec video_;
  timespec savedTime_{};
  timespec keptTime_{};  // what the write leaves: the time read, or the one before the first fix
  InfoRecord saved_;
  std::string infoPath_;
  bool crashed_ = false;  // a crash left Info's CRC-32 untrue for the Duration put back
};

}  // namespace

RestoreReport RestoreCommand(const CommandRequest& request, ProgressPort& ui) {
  return Perform<Restore, RestoreReport>(request, ui, RestoreOutcome::NoFileName);
}
