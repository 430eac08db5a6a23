// Finished files (the Segment ends at the end of the file) are measured too:
// the Durations real muxers wrote are left as they are, a wrong one is
// rewritten like any other (tests/fixtures/finished/, finished.tsv).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/window_commands.h"
#include "repair/commands.h"
#include "tests/support//file_checks.h"
#include "tests/support/info_crc_site.h"
#include "tests/support/measure_file.h"
#include "tests/support/model_measure.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"

namespace {

struct FinishedRow {
  std::string file;
  double muxerDuration = 0;  // seconds, as the muxer wrote it
  double decodedEnd = 0;     // seconds, where ffprobe's decoded frames end
};

std::vector<FinishedRow> FinishedRows() {
  std::ifstream in(std::string(VANTROLISCA_FIXTURES) + "/finished.tsv");
  EXPECT_TRUE(in) << "no finished.tsv";
  std::vector<FinishedRow> rows;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    FinishedRow r;
    cells >> r.file >> r.muxerDuration >> r.decodedEnd;
    rows.push_back(r);
  }
  return rows;
}

constexpr char kWrong[] = "claims_100s.mkv";

class Finished : public ::testing::Test {
 protected:
  std::string Copy(const std::string& file) {
    const std::string path = dir.Path(file);
    CopyFile(std::string(VANTROLISCA_FIXTURES) + "/finished/" + file, path);
    return path;
  }
  static RunReport Run(const std::string& path, bool checkOnly) {
    RecordingSurface ui;
    ui.fileName = path;
    ui.notWrite = checkOnly;
    return RunFromWindow(ui);
  }
  TempDir dir;
};

// Every muxer's own Duration agrees with the content by its convention (the
// end of the last frame, or a linked part's length): shown, and left.
TEST_F(Finished, MuxersDurationsAreShownAndLeft) {
  for (const FinishedRow& row : FinishedRows()) {
    if (row.file == kWrong) continue;
    SCOPED_TRACE(row.file);
    const std::string path = Copy(row.file);
    const std::vector<uint8_t> before = ReadWholeFile(path);
    for (const bool checkOnly : {true, false}) {
      const RunReport r = Run(path, checkOnly);
      EXPECT_EQ(r.outcome, RunOutcome::NoRepairNeeded);
      EXPECT_NEAR(r.measured.value().seconds, row.decodedEnd, 0.0015);
      EXPECT_NEAR(r.stored.value().seconds.value(), row.muxerDuration, 0.0015);
      EXPECT_FALSE(r.lastTimeText.empty());
      EXPECT_FALSE(r.playTimeText.empty());
    }
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_FALSE(FileFound(path + ".Vantrolisca"));
  }
}

// A finished file without a Duration is measured and shown, and left as it
// is: nothing is added to a file its muxer finished.
TEST_F(Finished, WithoutADurationIsShownAndLeft) {
  const std::string path = Copy("gst_flac.mkv");
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  const ModelMeasurement model = ModelMeasure(bytes.data(), bytes.size(), true);
  ASSERT_EQ(model.durationLength, 8u);
  // The Duration (ID 44 89, size 88, 8 bytes) becomes a Void of the same length.
  const uint64_t at = model.durationPos - 3;
  ASSERT_EQ(bytes[at], 0x44);
  const uint8_t asVoid[11] = {0xEC, 0x89};
  std::memcpy(bytes.data() + at, asVoid, sizeof asVoid);
  WriteFile(path, bytes);
  const RunReport r = Run(path, false);
  EXPECT_EQ(r.outcome, RunOutcome::NoRepairNeeded);
  EXPECT_TRUE(r.noDuration);
  EXPECT_EQ(TicksOf(r), model.lastTime);
  EXPECT_FALSE(r.lastTimeText.empty());
  EXPECT_EQ(ReadWholeFile(path), bytes);
}

// 10 s of video claiming 100 s: told by a check, rewritten by a Run to where
// the frames end with its CRC-32 true, then left; Restore gives it back.
TEST_F(Finished, AWrongDurationIsRewrittenAndRestored) {
  FinishedRow row;
  for (const FinishedRow& r : FinishedRows())
    if (r.file == kWrong) row = r;
  const std::string path = Copy(kWrong);
  const std::vector<uint8_t> before = ReadWholeFile(path);
  const ModelMeasurement model = ModelMeasure(before.data(), before.size(), true);
  ASSERT_TRUE(model.finalised);
  ASSERT_EQ(model.durationLength, 8u);

  RunReport r = Run(path, true);
  EXPECT_EQ(r.outcome, RunOutcome::Checked);
  EXPECT_DOUBLE_EQ(r.stored.value().seconds.value(), 100.0);
  EXPECT_EQ(ReadWholeFile(path), before);

  r = Run(path, false);
  EXPECT_EQ(r.outcome, RunOutcome::Rewritten);
  const std::vector<uint8_t> after = ReadWholeFile(path);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NEAR(DecodeBEFloat(after.data() + model.durationPos, 8) * model.timecodeScale / 1e9, row.decodedEnd, 0.0015);
  const auto crc = FindInfoCrcSite(after);
  ASSERT_TRUE(crc.has_value());  // ffmpeg's Info has one
  EXPECT_TRUE(crc->True(after));
  EXPECT_EQ(Run(path, true).outcome, RunOutcome::NoRepairNeeded);

  RecordingSurface ui;
  ui.fileName = path;
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(ReadWholeFile(path), before);
}

// Where the bound lies: a Duration within a second of the content is a
// convention, one further off is wrong, either way; a second whatever a tick
// is (the file's TimecodeScale set to 0.1 ms and 10 ms, its times with it).
TEST_F(Finished, TheBoundLiesBetweenConventionAndError) {
  const struct {
    double offset;  // seconds from where the frames end
    RunOutcome outcome;
  } cases[] = {
      {+0.9, RunOutcome::NoRepairNeeded},
      {-0.9, RunOutcome::NoRepairNeeded},
      {+1.1, RunOutcome::Checked},
      {-1.1, RunOutcome::Checked},
  };
  FinishedRow row;
  for (const FinishedRow& r : FinishedRows())
    if (r.file == "gst_flac.mkv") row = r;
  // TimecodeScale, 3 bytes: 1000000 as GStreamer wrote it.
  const std::vector<uint8_t> scaleElement = {0x2A, 0xD7, 0xB1, 0x83, 0x0F, 0x42, 0x40};
  for (const uint32_t scale : {1000000u, 100000u, 10000000u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(scale) + " ns a tick, " + std::to_string(c.offset));
      const std::string path = Copy(row.file);
      std::vector<uint8_t> bytes = ReadWholeFile(path);
      const auto at = std::search(bytes.begin(), bytes.end(), scaleElement.begin(), scaleElement.end());
      ASSERT_NE(at, bytes.end());
      for (int i = 0; i < 3; ++i) at[4 + i] = static_cast<uint8_t>(scale >> (16 - 8 * i));
      const ModelMeasurement model = ModelMeasure(bytes.data(), bytes.size(), true);
      ASSERT_EQ(model.durationLength, 8u);
      ASSERT_EQ(model.timecodeScale, scale);
      // Every time is in ticks: the end moves with the tick.
      const double end = row.decodedEnd * scale / 1e6;
      const double ticks = (end + c.offset) * 1e9 / model.timecodeScale;
      uint64_t bits = 0;
      std::memcpy(&bits, &ticks, 8);
      for (int i = 0; i < 8; ++i)
        bytes[model.durationPos + static_cast<uint64_t>(i)] = static_cast<uint8_t>(bits >> (56 - 8 * i));
      ASSERT_FALSE(FindInfoCrcSite(bytes).has_value());  // nothing else to keep true
      WriteFile(path, bytes);
      EXPECT_EQ(Run(path, true).outcome, c.outcome);
    }
  }
}

}  // namespace
