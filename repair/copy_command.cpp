/*
 * Measures a video, plans a repaired copy from what was measured and writes it under the requested
 * name. `Perform` calls `Go` once it has dealt with the video's lock, and the `Stop` that comes
 * back ends the report. The checks for other writers and for a changed video come after planning,
 * right before the write.
 */
#include "repair/copy_command.h"

#include <optional>

#include "matroska/head.h"
#include "port/format.h"
#include "port/texts.h"
#include "repair/file_source.h"
#include "repair/repaired_copy.h"
#include "repair/run_start.h"

namespace {

// A repaired copy wherever the recording can be fixed (in place or, with no
// room there, with a new head); the video is only read, so no backup is made.
class CopyRun : public RunStart {
 public:
  using RunStart::RunStart;

  Stop Go() {
    if (auto stop = Open()) return *stop;
    const std::optional<Stop> decided = MeasureAndDecide();
    const RunOutcome was = decided ? decided->outcome : RunOutcome::Cancelled;
    // A measured end is needed as well: `Checked` with 0 ticks is returned as it is, and no copy
    // is made.
    const bool fixable =
        (was == RunOutcome::Checked || was == RunOutcome::CheckedAddable || was == RunOutcome::NoRoom) &&
        report_.measured && report_.measured->ticks != 0;
    if (!fixable) return decided.value_or(Stop{RunOutcome::Cancelled});
    if (ui_.CloseRequested()) return Stop{RunOutcome::Cancelled};
    FileSource file(video_.get());
    PrefixSource head(m_.headBytes, file);
    const Expected<HeadModel, HeadFault> strict = ParseHead(head, m_.fileSize, ParseMode::Strict);
    // Null unless the plan was verified; the pointer reaches into `decided_`, which must stay
    // unchanged until `PlanCopy` returns.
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
    // An identity that was never read counts as changed, and a failed read leaves the plan resting
    // on doubtful bytes.
    if (!StillTheSame(ui_, video_.get(), identityRead_, identity_) || video_->readFailed)
      return Stop{RunOutcome::FileChanged};
    return Write(*plan);
  }

 private:
  Stop Write(const CopyPlan& plan) {
    ui_.AppendLog(Format("%s: %s", text::kLogMakingCopy, report_.output.c_str()));
    int error = 0;
    bool cloned = false;
    // Without a time that was both wanted and read, null is passed.
    if (!WriteCopy(video_.get(), plan, report_.output, keepTime_ && timeRead_ ? &savedTime_ : nullptr, error, cloned)) {
      return Stop{RunOutcome::CopyFailed, nullptr, error};
    }
    report_.outputMade = true;
    report_.outputCloned = cloned;
    if (cloned) ui_.AppendLog(text::kLogCopyCloned);
    return Stop{RunOutcome::Copied};
  }
};

}  // namespace

RunReport CopyCommand(const CommandRequest& request, ProgressPort& ui) {
  return Perform<CopyRun, RunReport>(request, ui, RunOutcome::NoFileName);
}
