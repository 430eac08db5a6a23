// A check read through any byte source: the web package's entry, which must
// say what the command line says of the same bytes, and the check of a write
// a front end makes by itself.
#include "repair/assess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repair/report_json.h"
#include "tests/support/fixtures.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/null_surface.h"
#include "tests/support/temp_dir.h"

namespace {

// Every committed fixture, and cuts of each (inside its last block, and at
// its first Cluster's header, where nothing whole is left).
std::vector<std::pair<std::string, Bytes>> Recordings() {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const FixtureRow& row : LoadFixtureRows()) {
    const Bytes whole = ReadWholeFile(row.Path());
    out.emplace_back(row.file, whole);
    out.emplace_back(row.file + " less 100 bytes", Bytes(whole.begin(), whole.end() - 100));
    if (row.firstClusterPos) {
      out.emplace_back(row.file + " cut at its first Cluster",
                       Bytes(whole.begin(), whole.begin() + static_cast<long>(*row.firstClusterPos + 6)));
    }
  }
  return out;
}

TEST(AssessRecording, SaysWhatTheCheckCommandSaysOfTheSameBytes) {
  TempDir dir;
  NullSurface ui;
  for (const auto& [name, bytes] : Recordings()) {
    SCOPED_TRACE(name);
    const std::string path = dir.Path("v.mkv");
    WriteFile(path, bytes);
    const RunReport check = RunCommand({path, true, true}, ui);
    MemorySource source(bytes.data(), bytes.size());
    const RunReport assessed = AssessRecording(source, bytes.size(), ui);
    EXPECT_EQ(RunReportJson(path, "check", assessed), RunReportJson(path, "check", check));
    EXPECT_EQ(ReadWholeFile(path), bytes);  // neither wrote
  }
}

// The planned change written by hand stands; the bytes as they were, or the
// change landed wrong, do not.
TEST(AssessRecording, AWriteOfThePlannedChangeIsCheckedAsARunChecksItsOwn) {
  NullSurface ui;
  int checked = 0;
  for (const auto& [name, bytes] : Recordings()) {
    SCOPED_TRACE(name);
    MemorySource before(bytes.data(), bytes.size());
    const RunReport r = AssessRecording(before, bytes.size(), ui);
    if (r.outcome != RunOutcome::Checked && r.outcome != RunOutcome::CheckedAddable) continue;
    const Change& c = r.change.value();
    EXPECT_FALSE(ChangeStands(before, bytes.size(), c));
    Bytes after = bytes;
    std::copy(c.newBytes.begin(), c.newBytes.end(), after.begin() + static_cast<long>(c.regionPos));
    MemorySource written(after.data(), after.size());
    EXPECT_TRUE(ChangeStands(written, after.size(), c));
    // A byte of the new Duration landed otherwise.
    Bytes wrong = after;
    wrong[c.durationPos + c.durationLength - 1] ^= 0x01;
    MemorySource landed(wrong.data(), wrong.size());
    EXPECT_FALSE(ChangeStands(landed, wrong.size(), c));
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

}  // namespace
