// The last Clusters found from the end of the file against the walk from the
// first Cluster: the same Clusters, the same measurement and the same change
// on every real file and every cut of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ways.h"

namespace {

// Every recording among the fixtures, in every folder.
std::vector<std::string> AllFixtureFiles() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(VANTROLISCA_FIXTURES)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".mkv" || ext == ".webm"))
      out.push_back(std::filesystem::relative(e.path(), VANTROLISCA_FIXTURES).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class TailOnFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(TailOnFixture, EveryCutGivesTheWalksAnswer) {
  const auto file = ReadWholeFile(std::string(VANTROLISCA_FIXTURES) + "/" + GetParam());
  ASSERT_FALSE(file.empty());
  uint64_t cuts = 0, withCluster = 0, fromEnd = 0, failures = 0;
  for (uint64_t n = file.size(); n > 0; --n) {
    ++cuts;
    const WayResult walk = MeasureWay(file.data(), n, WalkOnly());
    const WayResult tail = MeasureWay(file.data(), n, FromEndFirst(512));
    if (tail.m.head.firstCluster) {
      ++withCluster;
      fromEnd += tail.m.clusters.way == ClusterWay::FromEnd;
    }
    const std::string why = WaysDiffer(walk, tail);
    if (!why.empty() && failures++ < 5) ADD_FAILURE() << "cut at " << n << ": " << why;
  }
  std::cerr << "[ tail ] " << GetParam() << ": " << cuts << " cuts, " << withCluster << " with a Cluster, " << fromEnd
            << " of them found from the end\n";
  EXPECT_EQ(failures, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TailOnFixture, ::testing::ValuesIn(AllFixtureFiles()),
                         [](const auto& p) { return FixtureTestName(p.param); });

}  // namespace
