// Measurement of every real fixture against what an independent walker and
// mkvinfo found in it (tests/fixtures/expected.tsv).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/fixtures.h"
#include "tests/support/measure_file.h"
#include "tests/support/recording_surface.h"

namespace {

// Measures fixture files and holds the results against tables of expected values, one test to a
// table row. The rows are loaded when a suite is instantiated; each test then opens the file its
// row names, measures it, closes it and compares. The FixtureList and CodecFixtureList tests tie
// the rows to the files on disk and to the names in make_fixtures.sh, because a lost row would
// otherwise only mean one test fewer.
class FixtureMeasure : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(FixtureMeasure, MatchesIndependentWalk) {
  const FixtureRow& row = GetParam();
  RecordingSurface ui;
  FileRec file;
  ASSERT_TRUE(OpenFileRec(&file, row.Path(), GENERIC_READ)) << row.Path();
  Measurement m;
  const uint32_t last = MeasuredTicks(ui, &file, &m);
  EXPECT_TRUE(CloseFileRec(&file));
  const auto log = ui.Log();
  // A finished file is measured like any other; its Duration, from a real
  // muxer, is within the readers' conventions of its content.
  EXPECT_EQ(m.finalised, row.finalised);
  if (row.finalised) {
    EXPECT_FALSE(DurationContradicted(m));
  }
  EXPECT_TRUE(ui.Messages().empty());
  // The whole sequence is compared, so a stage that is skipped, repeated or reported out of order
  // fails here.
  EXPECT_EQ(ui.Values(SurfaceEvent::Stage), (std::vector<int>{0, 1, 2, 3}));
  // A durationLength of 0 in the table stands for a file without a Duration. The two sides must
  // agree on that before the position, length and bytes are compared.
  ASSERT_EQ(m.duration.has_value(), row.durationLength != 0);
  if (m.duration) {
    EXPECT_EQ(m.duration->payloadPos, row.durationPos);
    EXPECT_EQ(m.duration->length, row.durationLength);
    EXPECT_TRUE(std::equal(row.durationBytes.begin(), row.durationBytes.end(), m.duration->bytes.begin()));
  }
  if (row.durationLength != 0) {
    EXPECT_EQ(m.timeCodeScale, row.timecodeScale);
  }
  // Rows whose Clusters have an unknown size are left out of the position check; their measured
  // time is still compared below.
  if (!row.clusterUnknownSize) {
    EXPECT_EQ(m.clusters.LastPos(), row.lastClusterPos);
  }
  if (row.measurable) {
    EXPECT_EQ(last, row.expectedLastTime);
    // The result line may come from either of two log wordings, but it must be the last line and
    // carry the expected ticks.
    const bool a3 = log.back() == "A3's TimeCode " + std::to_string(row.expectedLastTime);
    const bool a1 = log.back() == "A1's TimeCode " + std::to_string(row.expectedLastTime);
    EXPECT_TRUE(a3 || a1) << log.back();
  } else {
    // Nothing measurable gives 0 ticks, and the log stops at the result heading with no time line
    // after it.
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(log.back(), "--- 結果 ---");
  }
}

INSTANTIATE_TEST_SUITE_P(Real, FixtureMeasure, ::testing::ValuesIn(LoadFixtureRows()),
                         [](const auto& param) { return FixtureTestName(param.param.file); });
INSTANTIATE_TEST_SUITE_P(JsMuxers, FixtureMeasure, ::testing::ValuesIn(LoadJsFixtureRows()),
                         [](const auto& param) { return FixtureTestName(param.param.file); });

TEST(FixtureList, EveryFixtureFileHasOneRowAndEveryRowItsFile) {
  EXPECT_EQ(FixtureRowFiles(LoadFixtureRows()), FixtureFilesInFolder());
}

// What make_fixtures.sh makes and the list it writes expected.tsv from, read
// from the script itself: the files its `wanted`/`wanted_timed` steps make,
// the cut copies its make_cuts lines make, and its FIXTURES list.
struct ScriptOutputs {
  std::set<std::string> made;
  std::vector<std::string> listed;
};

// Goes through the script line by line and collects two separate views of it: the names its steps
// make and the names its list holds. A line such as "make_cuts foo mkv head tail" adds
// foo_cut_head.mkv and foo_cut_tail.mkv to the made names.
ScriptOutputs ReadFixtureScript() {
  std::ifstream in(std::string(VANTROLISCA_FIXTURES) + "/make_fixtures.sh");
  EXPECT_TRUE(in) << "no make_fixtures.sh";
  const std::regex step(R"(^\s*if (wanted|wanted_timed) ([A-Za-z0-9_]+\.(mkv|webm)); then)");
  const std::regex cuts(R"(^make_cuts ([A-Za-z0-9_]+) (mkv|webm) ([a-z ]+)$)");
  ScriptOutputs out;
  bool inList = false;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // The pattern is anchored only at the start of the line, so text after "then" does not hide a
    // step. The make_cuts pattern has to match the whole line.
    if (std::regex_search(line, m, step)) out.made.insert(m[2]);
    if (std::regex_match(line, m, cuts)) {
      std::istringstream kinds(m[3].str());
      for (std::string kind; kinds >> kind;) out.made.insert(m[1].str() + "_cut_" + kind + "." + m[2].str());
    }
    if (line.rfind("FIXTURES=(", 0) == 0) {
      inList = true;
      // Drops the ten characters of "FIXTURES=(" and lets the rest fall through to the word loop,
      // so names on the opening line count too.
      line = line.substr(10);
    }
    if (!inList) continue;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      // The closing parenthesis has to stand as a word of its own. Glued to a name it would be
      // listed as part of that name, and the list would stay open.
      if (word == ")") {
        inList = false;
        break;
      }
      out.listed.push_back(word);
    }
  }
  EXPECT_FALSE(inList) << "FIXTURES=( is not closed";
  return out;
}

TEST(FixtureList, TheTableHoldsExactlyTheFilesTheScriptMakes) {
  const ScriptOutputs script = ReadFixtureScript();
  const std::set<std::string> listed(script.listed.begin(), script.listed.end());
  // The set folds duplicates together, so a name listed twice makes it smaller than the vector.
  EXPECT_EQ(listed.size(), script.listed.size()) << "a file is listed twice";
  EXPECT_EQ(listed, script.made) << "the script makes other files than it lists";
  // A set iterates in sorted order, so the comparison below needs the table's names in that order
  // as well.
  std::vector<std::string> sorted(listed.begin(), listed.end());
  EXPECT_EQ(FixtureRowFiles(LoadFixtureRows()), sorted);
  EXPECT_GE(sorted.size(), 30u);  // the walk above found the script's list at all
}

// A malformed table fails loudly instead of losing rows.
TEST(FixtureList, AMalformedTableIsRefused) {
  std::ifstream in(std::string(VANTROLISCA_FIXTURES) + "/expected.tsv");
  std::string header, row;
  ASSERT_TRUE(std::getline(in, header) && std::getline(in, row));
  // Builds a copy of the good row with a single cell replaced. Columns count from 0, and at()
  // throws if the table has no such column.
  const auto cell = [&](size_t column, const std::string& value) {
    std::vector<std::string> cells = fixture_table::SplitTabs(row);
    cells.at(column) = value;
    std::string out;
    for (const auto& c : cells) out += (out.empty() ? "" : "\t") + c;
    return out;
  };
  const struct {
    const char* what;
    std::string table;
  } cases[] = {
      {"a row a cell short", header + "\n" + row.substr(0, row.rfind('\t')) + "\n"},
      {"a row a cell long", header + "\n" + row + "\textra\n"},
      {"an empty line", header + "\n" + row + "\n\n"},
      {"a header a column short", header.substr(0, header.rfind('\t')) + "\n" + row + "\n"},
      {"no header", ""},
      {"a flag that is not 0 or 1", header + "\n" + cell(1, "2") + "\n"},
      {"a number that is not one", header + "\n" + cell(4, "1e6") + "\n"},
      {"Duration bytes of another length", header + "\n" + cell(7, "40aa") + "\n"},
      {"a file named twice", header + "\n" + row + "\n" + row + "\n"},
  };
  {
    // The untouched header and row must load first; otherwise the cases below could throw because
    // of the sample row and not because of the defect each one adds.
    std::istringstream good(header + "\n" + row + "\n");
    EXPECT_EQ(LoadFixtureRows(good).size(), 1u);
  }
  for (const auto& c : cases) {
    std::istringstream bad(c.table);
    EXPECT_THROW(LoadFixtureRows(bad), std::runtime_error) << c.what;
  }
}

// ---- the frame-length causes (tests/fixtures/codec_expected.tsv) ----

struct CodecRow {
  std::string file;
  std::optional<double> referenceMs;  // ffprobe's whole packets; none: nothing to measure
};

// Skips the header line, then takes the file name from the first column and the reference time
// from the third, where "-" means no reference. A short row or a time that is not a number throws
// while the tests are being registered, before any of them runs.
std::vector<CodecRow> LoadCodecRows() {
  std::ifstream in(std::string(VANTROLISCA_FIXTURES) + "/codec_expected.tsv");
  std::vector<CodecRow> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const auto cells = fixture_table::SplitTabs(line);
    if (cells.size() < 3) throw std::runtime_error("codec_expected.tsv: short row: " + line);
    rows.push_back({cells[0], cells[2] == "-" ? std::nullopt : std::optional<double>(std::stod(cells[2]))});
  }
  return rows;
}

class CodecFixture : public ::testing::TestWithParam<CodecRow> {};

// Within 2 ms of the end of the last whole frame that plays, as ffprobe reads
// it; a file with no whole block is nothing to measure.
TEST_P(CodecFixture, EndsWhereTheLastWholeFramePlaysOut) {
  const CodecRow& row = GetParam();
  RecordingSurface ui;
  FileRec file;
  ASSERT_TRUE(OpenFileRec(&file, std::string(VANTROLISCA_FIXTURES) + "/codec/" + row.file, GENERIC_READ));
  Measurement m;
  const uint32_t last = MeasuredTicks(ui, &file, &m);
  EXPECT_TRUE(CloseFileRec(&file));
  if (!row.referenceMs) {
    // With no reference time the status is the whole check, and the comparisons below, which need
    // a value, are not reached.
    EXPECT_EQ(m.status, MeasureStatus::NoBlock);
    return;
  }
  ASSERT_EQ(m.status, MeasureStatus::Measured);
  // The end as written is the unrounded one; the whole ticks are that, rounded.
  EXPECT_NEAR(LastExact(m) * (m.timeCodeScale / 1e6), *row.referenceMs, 2.0);
  // Halves round up: an exact end of 1006.5 ticks has to come back as 1007.
  EXPECT_EQ(last, static_cast<uint32_t>(std::floor(LastExact(m) + 0.5)));
}

INSTANTIATE_TEST_SUITE_P(Causes, CodecFixture, ::testing::ValuesIn(LoadCodecRows()),
                         [](const auto& param) { return FixtureTestName(param.param.file); });

// Inserting into the set reports a file with two rows by name. Comparing the sets then catches
// both a file without a row and a row without a file.
TEST(CodecFixtureList, EveryCauseFileHasOneRow) {
  std::set<std::string> files, listed;
  for (const auto& e : std::filesystem::directory_iterator(std::string(VANTROLISCA_FIXTURES) + "/codec"))
    files.insert(e.path().filename().string());
  for (const auto& r : LoadCodecRows()) EXPECT_TRUE(listed.insert(r.file).second) << r.file;
  EXPECT_EQ(files, listed);
}

}  // namespace
