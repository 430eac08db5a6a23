#include "repair/commands.h"

#include "port/texts.h"

namespace {

constexpr OutcomeText kRun[] = {
    {"no_file_name", "no file name", false, text::kNoFileName},
    {"open_failed", "not opened", false, text::kOpenError},
    {"not_regular_file", "not a regular file (a device, FIFO or socket), not opened", false, text::kNotRegularFile},
    {"not_matroska", "not a Matroska file", false, text::kNotMatroska},
    {"empty_file", "an empty file (0 bytes), nothing to measure", false, text::kEmptyFile},
    {"no_repair_needed", "no repair needed", true, text::kNoRepairNeeded},
    {"no_duration", "no Duration, and play time not measured", false, text::kNotMeasured},
    {"not_measured", "play time not measured, nothing written", false, text::kNotMeasured},
    {"already_correct", "Duration already matches, nothing written", true, text::kNoRepairNeeded},
    {"checked", "checked: Duration would be rewritten", true, text::kWouldRewrite},
    {"open_for_write_failed", "not opened for writing, nothing written", false, text::kOpenForWriteError},
    {"backup_failed", "no backup, nothing written", false, text::kInfoNotCreated},
    {"file_changed", "file changed while measured, nothing written", false, text::kFileChanged},
    {"rewritten", "fixed", true, text::kRewritten},
    {"rewrite_incomplete", "rewrite incomplete", false, text::kMaybeFailed},
    {"checked_addable", "checked: a Duration would be added", true, text::kWouldAdd},
    {"added", "Duration added", true, text::kAdded},
    {"no_room", "no room for a Duration in place (fix --output COPY FILE writes a repaired copy), nothing written",
     false, text::kNoRoom},
    {"nothing_to_measure", "no whole block to measure, nothing written", false, text::kNothingToMeasure},
    {"recording", "another process is writing the file, nothing written", false, text::kWriterAtWork},
    {"busy", "another command holds the file, nothing done", false, text::kBusy},
    {"copied", "repaired copy written, the file left as it was", true, text::kCopied},
    {"copy_failed", "repaired copy not written, the file left as it was", false, text::kCopyFailed},
    {"cancelled", "stopped before writing, nothing written", false, nullptr},
};
static_assert(std::size(kRun) == static_cast<size_t>(RunOutcome::Cancelled) + 1, "one row per outcome");

constexpr OutcomeText kRestore[] = {
    {"no_file_name", "no file name", false, text::kNoFile},
    {"not_regular_file", "not a regular file (a device, FIFO or socket), not opened", false, text::kNotRegularFile},
    {"info_missing", "no info file", false, text::kInfoMissing},
    {"info_bad", "info file not usable, nothing written", false, text::kInfoBad},
    {"info_foreign",
     "info file belongs to another file (or this one was cut or changed since the fix), nothing written", false,
     text::kInfoForeign},
    {"open_for_write_failed", "not opened for writing, nothing written", false, text::kOpenForWriteError},
    {"restored", "restored", true, text::kRestored},
    {"restore_incomplete", "restore incomplete", false, text::kMaybeFailed},
    {"recording", "another process is writing the file, nothing written", false, text::kWriterAtWork},
    {"busy", "another command holds the file, nothing done", false, text::kBusy},
    {"cancelled", "stopped before writing, nothing written", false, nullptr},
};
static_assert(std::size(kRestore) == static_cast<size_t>(RestoreOutcome::Cancelled) + 1, "one row per outcome");

template <typename Outcome>
std::vector<Outcome> Every(size_t count) {
  std::vector<Outcome> all;
  for (size_t i = 0; i < count; ++i) all.push_back(static_cast<Outcome>(i));
  return all;
}

}  // namespace

const OutcomeText& Describe(RunOutcome outcome) { return kRun[static_cast<size_t>(outcome)]; }
const OutcomeText& Describe(RestoreOutcome outcome) { return kRestore[static_cast<size_t>(outcome)]; }

const std::vector<RunOutcome>& AllRunOutcomes() {
  static const auto all = Every<RunOutcome>(std::size(kRun));
  return all;
}

const std::vector<RestoreOutcome>& AllRestoreOutcomes() {
  static const auto all = Every<RestoreOutcome>(std::size(kRestore));
  return all;
}
