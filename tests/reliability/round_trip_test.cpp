// Every fixture: Run, Run again, Restore, Restore again gives the original file
// back byte for byte, with its modification time to the nanosecond.
#include <gtest/gtest.h>

#include "app/window_commands.h"
#include "fileio/filerec.h"
#include "repair/commands.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/file_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_surface.h"

namespace {

const timespec kTime{1357603503, 123456789};

class RoundTrip : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(RoundTrip, RunThenRestoreGivesTheOriginalBack) {
  const FixtureRow& row = GetParam();
  ScratchDir dir;
  const std::string path = dir.Path(row.file);
  const std::string infoPath = path + ".Vantrolisca";
  const auto original = ReadWholeFile(row.Path());
  WriteFile(path, original);
  SetMTime(path, kTime);
  // A Duration is rewritten, or added where there is room for one.
  const bool adding = row.Addable();
  const bool repairable = row.Writable();

  RecordingSurface ui;
  ui.fileName = path;
  // The second Run finds the value it would write already there.
  for (int i = 0; i < 2; ++i) {
    const RunOutcome outcome = Quietly([&] { return RunFromWindow(ui); }).outcome;
    const RunOutcome first = adding ? RunOutcome::Added : RunOutcome::Rewritten;
    const RunOutcome done = i == 0 ? first : RunOutcome::AlreadyCorrect;
    EXPECT_EQ(outcome == done, repairable) << static_cast<int>(outcome);
    EXPECT_TRUE(SameTime(MTime(path), kTime));
  }
  EXPECT_EQ(FileFound(infoPath), repairable);
  if (repairable) {
    EXPECT_NE(ReadWholeFile(path), original);
  }
  for (int i = 0; i < 2; ++i) {
    const RestoreOutcome outcome = Quietly([&] { return RestoreFromWindow(ui); }).outcome;
    EXPECT_EQ(outcome, repairable ? RestoreOutcome::Restored : RestoreOutcome::InfoMissing);
    EXPECT_EQ(ReadWholeFile(path), original);
    EXPECT_TRUE(SameTime(MTime(path), kTime));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip, ::testing::ValuesIn(LoadFixtureRows()),
                         [](const auto& p) { return FixtureTestName(p.param.file); });

}  // namespace
