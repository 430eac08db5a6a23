// Every fixture: Run, Run again, Restore, Restore again gives the original file
// back byte for byte, with its modification time to the nanosecond.
#include <gtest/gtest.h>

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
  const bool repairable = !row.finalised && row.durationLength != 0 && row.measurable;

  RecordingSurface ui;
  ui.fileName = path;
  // The second Run finds the value it would write already there.
  for (int i = 0; i < 2; ++i) {
    const RunOutcome outcome = Quietly([&] { return RunCommand(ui); }).outcome;
    const RunOutcome done = i == 0 ? RunOutcome::Rewritten : RunOutcome::AlreadyCorrect;
    EXPECT_EQ(outcome == done, repairable) << static_cast<int>(outcome);
    EXPECT_TRUE(SameTime(MTime(path), kTime));
  }
  EXPECT_EQ(FileFound(infoPath), repairable ? 0 : 1);
  if (repairable) {
    EXPECT_NE(ReadWholeFile(path), original);
  }
  for (int i = 0; i < 2; ++i) {
    const RestoreOutcome outcome = Quietly([&] { return RestoreCommand(ui); }).outcome;
    EXPECT_EQ(outcome, repairable ? RestoreOutcome::Restored : RestoreOutcome::InfoMissing);
    EXPECT_EQ(ReadWholeFile(path), original);
    EXPECT_TRUE(SameTime(MTime(path), kTime));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip, ::testing::ValuesIn(LoadFixtureRows()), [](const auto& p) {
  std::string name = p.param.file;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

}  // namespace
