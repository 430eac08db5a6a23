// Measurement of every real fixture against what an independent walker and
// mkvinfo found in it (tests/fixtures/expected.tsv).
#include <gtest/gtest.h>

#include <algorithm>

#include "measure/measure.h"
#include "measure/run_state.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_surface.h"

namespace {

class FixtureMeasure : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(FixtureMeasure, MatchesIndependentWalk) {
  const FixtureRow& row = GetParam();
  RecordingSurface ui;
  FileRec file;
  ASSERT_EQ(OpenFileRec(&file, row.Path(), GENERIC_READ), 0) << row.Path();
  ResetRunState(gRunState);
  const uint32_t last = FindLastTime(ui, &file);
  CloseFileRec(&file);
  const auto log = ui.Log();
  if (row.finalised) {
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"時間情報を書き換える必要はありません"});
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(ui.Values(SurfaceEvent::Stage), std::vector<int>{0});
    EXPECT_EQ(log.size(), 2u);
    return;
  }
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(ui.Values(SurfaceEvent::Stage), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(gRunState.gDurationPos, row.durationPos);
  EXPECT_EQ(gRunState.gDurationByteLength, row.durationLength);
  EXPECT_TRUE(std::equal(row.durationBytes.begin(), row.durationBytes.end(), gRunState.gDurationByte));
  if (row.durationLength != 0) {
    EXPECT_EQ(gRunState.gTimeCodeScale, row.timecodeScale);
  }
  if (!row.clusterUnknownSize) {
    EXPECT_EQ(gRunState.gLastClusterPos, row.lastClusterPos);
  }
  if (row.measurable) {
    EXPECT_EQ(last, row.expectedLastTime);
    const bool a3 = log.back() == "A3's TimeCode " + std::to_string(row.expectedLastTime);
    const bool a1 = log.back() == "A1's TimeCode " + std::to_string(row.expectedLastTime);
    EXPECT_TRUE(a3 || a1) << log.back();
  } else {
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(log.back(), "--- 結果 ---");
  }
}

INSTANTIATE_TEST_SUITE_P(Real, FixtureMeasure, ::testing::ValuesIn(LoadFixtureRows()),
                         [](const auto& param) {
                           std::string name = param.param.file;
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

TEST(FixtureList, AllRowsLoaded) { EXPECT_GE(LoadFixtureRows().size(), 20u); }

}  // namespace
