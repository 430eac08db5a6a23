#include <algorithm>
#include <cerrno>
#include <optional>

#include "fileio/filetime.h"
#include "matroska/head.h"
#include "port/format.h"
#include "port/texts.h"
#include "repair/backup_place.h"
#include "repair/binding.h"
#include "repair/change.h"
#include "repair/command_support.h"
#include "repair/commands.h"
#include "repair/file_source.h"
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
    report_.change = ChangeOf(found.record);
    saved_ = std::move(found.record);
    return std::nullopt;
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
    // The head as it stands, read once and parsed strictly.
    // Read whole, or nothing of it is taken.
    headBytes_.assign(static_cast<size_t>(std::min(video_->size, kHeadLimit)), 0);
    const auto length = static_cast<uint32_t>(headBytes_.size());
    if (ReadFileRecAt(video_.get(), 0, headBytes_.data(), length) != length) headBytes_.clear();
    if (!headBytes_.empty()) {
      Expected<HeadModel, HeadFault> head = ParseHead(bytes_, video_->size, ParseMode::Strict);
      if (head) head_ = std::move(*head);
    }
    if (!StillStands(*report_.change, head_ ? &*head_ : nullptr, bytes_, video_->size))
      return Stop{RestoreOutcome::InfoBad};
    if (keepTime_) KeepTime();
    return std::nullopt;
  }

  void KeepTime() {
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
    keptTime_ = timeRead ? TimeToLeave(saved_, infoPath_, savedTime_) : savedTime_;
  }

  void SetTimeBack() {
    if (keepTime_)
      report_.timeNotSetBack = !PutTimeBack(ui_, video_.get(), keptTime_, savedTime_, &report_.timeReason, true);
  }

  // The change undone in one write: an addition's region as it was, or a
  // rewrite's old Duration and, where Info's CRC-32 is true or a crash left
  // it untrue for the old Duration, the CRC-32 made true for it.
  Stop Write() {
    FileRec* video = video_.get();
    const Change& recorded = *report_.change;
    // A rewrite's Info stands (ChangeStands): its CRC-32 says whether a crash left it.
    const InfoModel* info = recorded.kind == ChangeKind::Rewrite ? &*head_->info : nullptr;
    const bool crashed =
        info && info->crc && !info->crcTrue && CrcTrueWith(bytes_, *info, recorded.durationPos, recorded.OldDuration());
    if (crashed) ui_.AppendLog(text::kLogCrashCrc);
    const Expected<Plan, PlanFault> undo =
        head_ ? UndoOf(recorded, *head_, bytes_, video->size, crashed) : Expected<Plan, PlanFault>{};
    Written w;
    // A span that could not be read would leave a CRC-32 stale.
    if (!undo) {
      (void)FlushFileRec(video);  // nothing written: the outcome is the same either way
      w.error = video->error;
    } else {
      w = WritePlan(video, *undo);
      report_.written = w.changed;
    }
    SetTimeBack();
    (void)video_.Close();  // anything written was flushed above: a failed close loses nothing
    if (!w.complete) return Stop{RestoreOutcome::RestoreIncomplete, nullptr, w.error};
    if (crashed) ui_.AppendLog(text::kLogCrashUndone);
    return Stop{RestoreOutcome::Restored};
  }

  ProgressPort& ui_;
  RestoreReport& report_;
  bool keepTime_;
  bool foreignOnly_ = false;  // only backups of other files were found
  ScopedFileRec video_;
  // The head as it stands, read once and parsed strictly before the write.
  std::vector<uint8_t> headBytes_;
  FileSource file_{video_.get()};
  PrefixSource bytes_{headBytes_, file_};
  std::optional<HeadModel> head_;
  timespec savedTime_{};
  timespec keptTime_{};  // what the write leaves: the time read, or the one before the first fix
  InfoRecord saved_;
  std::string infoPath_;
};

}  // namespace

RestoreReport RestoreCommand(const CommandRequest& request, ProgressPort& ui) {
  return Perform<Restore, RestoreReport>(request, ui, RestoreOutcome::NoFileName);
}
