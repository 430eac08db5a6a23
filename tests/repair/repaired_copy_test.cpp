// The repaired copy (fix --output) of the JavaScript muxers' recordings that
// cannot be fixed in place: mediabunny's append-only files (no spare byte
// before the first Cluster) and a cut webm-writer file (a damaged SeekHead
// ID before Info), and one webm-muxer file that could be. The copy is checked
// against the walker's table (tests/fixtures/js/js.tsv) and against real
// readers: mkvinfo, ffprobe, and ffmpeg's decoded frames.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "fileio/filerec.h"
#include "port/texts.h"
#include "repair/commands.h"
#include "repair/report_json.h"
#include "tests/support/file_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/measure_file.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr timespec kRecorded{1600000000, 123456789};

std::pair<int, std::string> Shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  if (pipe == nullptr) return {-1, out};
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool Have(const char* tool) { return Shell(std::string("command -v ") + tool + " >/dev/null 2>&1").first == 0; }

FixtureRow JsRow(const std::string& name) {
  for (const FixtureRow& r : LoadJsFixtureRows())
    if (r.file == "js/" + name) return r;
  throw std::runtime_error("no row for " + name);
}

// The names in a folder.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// mkvinfo's warnings and errors about `path`, its name and numbers left
// out, so that two files' compare.
std::set<std::string> Complaints(const std::string& text, const std::string& path) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("Warning") == std::string::npos && line.find("Error") == std::string::npos) continue;
    if (const size_t at = line.find(path); at != std::string::npos) line.erase(at, path.size());
    out.insert(std::regex_replace(line, std::regex("[0-9]+"), "N"));
  }
  return out;
}

struct Copied {
  TempDir dir;
  std::string video;
  std::string copy;
  Bytes original;
  RecordingSurface ui;
  RunReport run;
};

// Fixes the fixture into a copy, as `vantrolisca-cli fix --output` does.
void MakeCopy(const FixtureRow& row, Copied& c) {
  c.video = c.dir.Path("video.webm");
  c.copy = c.dir.Path("copy.webm");
  CopyFile(row.Path(), c.video);
  SetMTime(c.video, kRecorded);
  c.original = ReadWholeFile(c.video);
  c.run = RunCommand({c.video, false, true, c.copy}, c.ui);
}

class CopyOfARecording : public ::testing::TestWithParam<std::string> {};

TEST_P(CopyOfARecording, LeavesTheVideoAndReadsWithTheMeasuredDuration) {
  const FixtureRow row = JsRow(GetParam());
  Copied c;
  MakeCopy(row, c);
  ASSERT_EQ(c.run.outcome, RunOutcome::Copied) << testing::PrintToString(c.ui.Messages());
  EXPECT_EQ(c.run.messages, std::vector<std::string>{"修復したコピーを保存しました"});
  EXPECT_TRUE(c.ui.Logged(std::string("修復したコピーを作ります: ") + c.copy));
  // The video is only read: its bytes and time, and no backup, no temporary left.
  EXPECT_EQ(ReadWholeFile(c.video), c.original);
  EXPECT_TRUE(SameTime(MTime(c.video), kRecorded));
  EXPECT_FALSE(c.run.written);
  EXPECT_FALSE(c.run.backupMade);
  EXPECT_EQ(Names(c.dir.path()), (std::set<std::string>{"video.webm", "copy.webm"}));
  EXPECT_TRUE(SameTime(MTime(c.copy), kRecorded));

  // The copy measures as the video did, and holds that end as its Duration.
  RecordingSurface again;
  FileRec file;
  ASSERT_TRUE(OpenFileRec(&file, c.copy, GENERIC_READ));
  Measurement m;
  EXPECT_EQ(MeasuredTicks(again, &file, &m), row.expectedLastTime);
  EXPECT_TRUE(CloseFileRec(&file));
  ASSERT_TRUE(m.duration.has_value());
  EXPECT_NEAR(m.duration->seconds.value_or(0) * 1000, row.expectedLastTime, 1e-6);
  EXPECT_TRUE(m.head.resyncs.empty());  // damaged bytes are left out of the copy

  // The original's bytes from the first Cluster on, shifted by whole blocks where they moved.
  const Bytes copy = ReadWholeFile(c.copy);
  const uint64_t first = *row.firstClusterPos;
  const uint64_t shift = m.head.firstCluster.value().pos - first;
  EXPECT_EQ(shift % 4096, 0u);
  // Up to the Cues that mediabunny writes at the end of a whole file: they follow the Clusters.
  const Bytes cuesId{0x1C, 0x53, 0xBB, 0x6B};
  const auto cues = shift == 0 ? c.original.end()
                               : std::find_end(c.original.begin() + static_cast<long>(first), c.original.end(),
                                               cuesId.begin(), cuesId.end());
  ASSERT_GE(copy.size(), c.original.size() + shift);
  EXPECT_TRUE(
      std::equal(c.original.begin() + static_cast<long>(first), cues, copy.begin() + static_cast<long>(first + shift)));

  // Readers: mkvinfo shows the Duration and no new complaint, and the Cues
  // point at Clusters; ffprobe the duration; ffmpeg decodes the same frames.
  if (Have("mkvinfo")) {
    const auto [status, text] = Shell("mkvinfo --ui-language en_US -v '" + c.copy + "' 2>&1");
    const auto [before, beforeText] = Shell("mkvinfo --ui-language en_US -v '" + c.video + "' 2>&1");
    EXPECT_LE(status, before) << text;
    const std::set<std::string> had = Complaints(beforeText, c.video);
    const std::set<std::string> has = Complaints(text, c.copy);
    EXPECT_TRUE(std::includes(had.begin(), had.end(), has.begin(), has.end())) << text;
    const std::regex duration(R"(\+ Duration: 00:00:(\d+\.\d+))");
    std::smatch d;
    ASSERT_TRUE(std::regex_search(text, d, duration)) << text;
    EXPECT_NEAR(std::stod(d[1]) * 1000, row.expectedLastTime, 1e-3);
    const auto [cueStatus, cueText] = Shell("mkvinfo --ui-language en_US -a -P '" + c.copy + "' 2>&1");
    std::set<uint64_t> clusters;
    const std::regex cluster(R"(\+ Cluster at (\d+))");
    for (std::sregex_iterator i(cueText.begin(), cueText.end(), cluster), e; i != e; ++i)
      clusters.insert(std::stoull((*i)[1]) - m.head.segment.value().DataPos());
    const std::regex cue(R"(Cue cluster position: (\d+))");
    for (std::sregex_iterator i(cueText.begin(), cueText.end(), cue), e; i != e; ++i)
      EXPECT_TRUE(clusters.count(std::stoull((*i)[1]))) << (*i)[0];
  }
  if (Have("ffprobe")) {
    const auto [status, text] =
        Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + c.copy + "' 2>/dev/null");
    EXPECT_NEAR(std::stod(text) * 1000, row.expectedLastTime, 1e-3);
  }
  if (Have("ffmpeg")) {
    const auto frames = [](const std::string& path) {
      return Shell("ffmpeg -v quiet -i '" + path + "' -f framemd5 - 2>/dev/null").second;
    };
    const std::string copyFrames = frames(c.copy);
    EXPECT_NE(copyFrames.find(", "), std::string::npos);
    EXPECT_EQ(copyFrames, frames(c.video));
  }

  // The JSON names the copy and says it stands.
  const std::string json = RunReportJson(c.video, "fix", c.run);
  EXPECT_NE(json.find("\"output_path\":\"" + c.copy + "\",\"output_made\":true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"written\":false,\"backup_made\":false,\"backup_path\":null"), std::string::npos) << json;
}

INSTANTIATE_TEST_SUITE_P(JsMuxers, CopyOfARecording,
                         ::testing::Values("mediabunny_append.webm", "mediabunny_append_killed.webm",
                                           "mediabunny_append_cut.webm", "webm_writer_file_cut.webm",
                                           "webm_muxer_streaming_killed.webm"),
                         [](const auto& p) { return FixtureTestName(p.param); });

// Without --output, the recordings with no room are refused in place with the
// message that names the copy, and nothing is written.
TEST(CopyOfARecording, WithoutOutputNoRoomIsSaidAndNothingWritten) {
  for (const char* name : {"mediabunny_append.webm", "webm_writer_file_cut.webm"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string video = dir.Path("video.webm");
    CopyFile(JsRow(name).Path(), video);
    const Bytes original = ReadWholeFile(video);
    RecordingSurface ui;
    const RunReport run = RunCommand({video, false, true}, ui);
    EXPECT_EQ(run.outcome, RunOutcome::NoRoom);
    EXPECT_EQ(run.messages, std::vector<std::string>{"Durationを書き込む場所がありません"});
    EXPECT_NE(std::string(Describe(run.outcome).detail).find("--output COPY"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(video), original);
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"video.webm"});
  }
}

// webm-writer's file mode zeroes the first byte of its SeekHead's ID: the
// measurement steps over it to Info, as mkvinfo resyncs at 119, and says so.
TEST(CopyOfARecording, ADamagedSeekHeadIsSteppedOverAndLogged) {
  RecordingSurface ui;
  FileRec file;
  ASSERT_TRUE(OpenFileRec(&file, JsRow("webm_writer_file.webm").Path(), GENERIC_READ));
  Measurement m;
  EXPECT_EQ(MeasuredTicks(ui, &file, &m), JsRow("webm_writer_file.webm").expectedLastTime);
  EXPECT_TRUE(CloseFileRec(&file));
  EXPECT_EQ(m.head.resyncs, (std::vector<HeadModel::Resync>{{48, 119}}));
  EXPECT_TRUE(ui.Logged("壊れたエレメントを飛ばしました pos: 00000030 -> 00000077"));
}

// A copy is never made over a file of the name, the video's own included;
// a copy that could not be written leaves nothing under its name.
TEST(CopyOfARecording, NeverOverAFileAndNothingLeftWhenItFails) {
  const FixtureRow row = JsRow("mediabunny_append_killed.webm");
  TempDir dir;
  const std::string video = dir.Path("video.webm");
  const std::string taken = dir.Path("taken.webm");
  CopyFile(row.Path(), video);
  WriteFile(taken, Bytes{1, 2, 3});
  const Bytes original = ReadWholeFile(video);
  for (const std::string& output : {taken, video}) {
    RecordingSurface ui;
    const RunReport run = RunCommand({video, false, true, output}, ui);
    EXPECT_EQ(run.outcome, RunOutcome::CopyFailed);
    EXPECT_EQ(run.messages, std::vector<std::string>{"修復したコピーを保存できませんでした"});
    EXPECT_EQ(run.reason, FailureReason(EEXIST));
    EXPECT_FALSE(run.outputMade);
  }
  EXPECT_EQ(ReadWholeFile(video), original);
  EXPECT_EQ(ReadWholeFile(taken), (Bytes{1, 2, 3}));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"video.webm", "taken.webm"}));

  // Every write into the copy fails: no copy, no temporary.
  SetFileFaultHook([](FileOp op) { return op == FileOp::Write ? FaultAction::Fail : FaultAction::None; });
  RecordingSurface ui;
  const RunReport run = RunCommand({video, false, true, dir.Path("new.webm")}, ui);
  SetFileFaultHook(nullptr);
  EXPECT_EQ(run.outcome, RunOutcome::CopyFailed);
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"video.webm", "taken.webm"}));
  EXPECT_EQ(ReadWholeFile(video), original);
}

}  // namespace
