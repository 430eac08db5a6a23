#include "repair/commands.h"

namespace {

constexpr OutcomeText kRun[] = {
    {"no_file_name", "no file name", false},
    {"open_failed", "not opened", false},
    {"not_matroska", "not a Matroska file", false},
    {"no_repair_needed", "no repair needed", true},
    {"no_duration", "no Duration, and play time not measured", false},
    {"not_measured", "play time not measured, nothing written", false},
    {"already_correct", "Duration already matches, nothing written", true},
    {"checked", "checked: Duration would be rewritten", true},
    {"open_for_write_failed", "not opened for writing, nothing written", false},
    {"backup_failed", "no backup, nothing written", false},
    {"file_changed", "file changed while measured, nothing written", false},
    {"rewritten", "fixed", true},
    {"rewrite_incomplete", "rewrite incomplete", false},
    {"checked_addable", "checked: a Duration would be added", true},
    {"added", "Duration added", true},
    {"no_room", "no Duration and no room for one, nothing written", false},
    {"cancelled", "stopped before writing, nothing written", false},
};
static_assert(std::size(kRun) == static_cast<size_t>(RunOutcome::Cancelled) + 1, "one row per outcome");

constexpr OutcomeText kRestore[] = {
    {"no_file_name", "no file name", false},
    {"info_missing", "no info file", false},
    {"info_bad", "info file not usable, nothing written", false},
    {"open_for_write_failed", "not opened for writing, nothing written", false},
    {"restored", "restored", true},
    {"restore_incomplete", "restore incomplete", false},
    {"cancelled", "stopped before writing, nothing written", false},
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
