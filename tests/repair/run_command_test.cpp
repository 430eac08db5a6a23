// Run on copies of the real fixtures and on files made here: what it writes,
// where it stops, its account, the backup and the file's time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/window_commands.h"
#include "port/texts.h"
#include "repair/commands.h"
#include "repair/info_file.h"
#include "tests/support/commands_fixture.h"
#include "tests/support/file_checks.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"

namespace {

// No room for a Duration: nothing written, and the user is told so.
TEST_F(Commands, NoRoomForADuration) {
  // Info of 1-byte size holding only a TimecodeScale, no Void anywhere, a
  // known Segment size in the narrowest size field.
  const Bytes file = Cat({EbmlHeader(), Element(0x18538067, Cat({Info({UInt(0x2AD7B1, 1000000)}),
                                                                 Cluster(100, {SimpleBlock(20), SimpleBlock(40)})}))});
  Bytes cut(file.begin(), file.end() - 1);
  const std::string path = dir.Path("tight.mkv");
  WriteFile(path, cut);
  ui.fileName = path;
  const RunReport run = RunFromWindow(ui);
  EXPECT_EQ(run.outcome, RunOutcome::NoRoom);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Durationを書き込む場所がありません"});
  EXPECT_EQ(ReadWholeFile(path), cut);
  EXPECT_FALSE(FileFound(path + ".Vantrolisca"));
  EXPECT_EQ(ui.Texts(SurfaceEvent::PlayTime).back(), "Durationなし");
  // The log line says it in the box's words.
  EXPECT_TRUE(ui.Logged("Durationを書き込む場所がありません"));
}

// A finished file with nothing to measure (its one Cluster holds no block)
// is not called fine: it ends as any file with nothing to measure, written to
// by no one.
TEST_F(Commands, AFinishedFileThatCannotBeMeasuredIsNotFine) {
  const Bytes file = Matroska(Cat({Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, 1000.0)}), Cluster(0, {})}));
  Made("finished.mkv", file);
  const RunReport run = RunFromWindow(ui);
  EXPECT_EQ(run.outcome, RunOutcome::NothingToMeasure);
  EXPECT_FALSE(Describe(run.outcome).endedWell);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"再生時間を測れる完全なブロックがありません"});
  EXPECT_EQ(ReadWholeFile(ui.fileName), file);
}

// A file with neither TimecodeScale nor Duration counts in milliseconds, the
// default: the time shown and reported is the one written.
TEST_F(Commands, NoTimecodeScaleShowsTheDefaultScale) {
  const Bytes file = Matroska(Cat({Info({Element(0xEC, Bytes(12, 0))}), Cluster(1000, {SimpleBlock(20)})}), true);
  Made("noscale.mkv", file);
  const RunReport run = RunFromWindow(ui);
  ASSERT_EQ(run.outcome, RunOutcome::Added);
  EXPECT_EQ(TicksOf(run), 1020u);
  EXPECT_EQ(run.measured.value().timeCodeScale, 1000000u);
  EXPECT_EQ(run.lastTimeText, "0:00:01.020");
  EXPECT_EQ(ui.Texts(SurfaceEvent::LastTime).back(), "0:00:01.020");
}

// An Info whose CRC-32 has a 2-byte size field (BF 40 04): the backup names
// the CRC where it lies, so a later fix of the added Duration still restores.
// The decoded end of a cause fixture, in ms, from its reference table.
double ReferenceMs(const std::string& file) {
  std::ifstream in(std::string(VANTROLISCA_FIXTURES) + "/codec_expected.tsv");
  std::string line;
  while (std::getline(in, line)) {
    const auto cells = fixture_table::SplitTabs(line);
    if (cells.size() > 2 && cells[0] == file) return std::stod(cells[2]);
  }
  ADD_FAILURE() << "no reference for " << file;
  return 0;
}

// Opus at TimecodeScale 10 ms stops at 101.35 ticks: the Duration says that,
// as the double a real reader decodes, not the 101 ticks of the log and label.
TEST_F(Commands, AnEndBetweenTicksIsWrittenAsExactlyAsDecoded) {
  const std::string path = dir.Path("codec_opus_10ms.mkv");
  CopyFile(std::string(VANTROLISCA_FIXTURES) + "/codec/codec_opus_10ms.mkv", path);
  original = ReadWholeFile(path);
  ui.fileName = path;
  const double ticks = ReferenceMs("codec_opus_10ms.mkv") * 1e6 / 10000000;
  uint64_t bits;
  std::memcpy(&bits, &ticks, 8);
  uint8_t want[8];
  for (int i = 0; i < 8; ++i) want[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));

  const RunReport run = RunFromWindow(ui);
  ASSERT_EQ(run.outcome, RunOutcome::Rewritten);
  EXPECT_EQ(TicksOf(run), 101u);
  EXPECT_EQ(ExactOf(run), ticks);
  EXPECT_EQ(run.lastTimeText, "0:00:01.013");
  ASSERT_EQ(run.change.value().durationLength, 8u);
  const auto after = ReadWholeFile(path);
  const auto at = after.begin() + static_cast<long>(run.change.value().durationPos);
  EXPECT_EQ(std::vector<uint8_t>(at, at + 8), std::vector<uint8_t>(want, want + 8));
  for (uint64_t d : DiffOffsets(original, after))
    EXPECT_TRUE(d >= run.change.value().durationPos && d < run.change.value().durationPos + 8) << d;
  const auto [status, text] = MkvInfo(path);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("Duration: 00:00:01.013500000"), std::string::npos) << text;

  // Read again, the exact end stands; so does another muxer's rounding of it
  // within a nanosecond (0.5 ns is 5e-8 ticks of 10 ms), but not 2 ns.
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::AlreadyCorrect);
  EXPECT_EQ(ReadWholeFile(path), after);
  for (const auto& [offNs, outcome] : {std::pair{0.5, RunOutcome::AlreadyCorrect}, {2.0, RunOutcome::Rewritten}}) {
    const double off = ticks + offNs / 10000000;
    uint64_t offBits;
    std::memcpy(&offBits, &off, 8);
    Bytes changed = after;
    for (unsigned i = 0; i < 8; ++i)
      changed[run.change.value().durationPos + i] = static_cast<uint8_t>(offBits >> (56 - 8 * i));
    WriteFile(path, changed);
    EXPECT_EQ(RunFromWindow(ui).outcome, outcome) << offNs << " ns off";
    EXPECT_EQ(ReadWholeFile(path), outcome == RunOutcome::Rewritten ? after : changed) << offNs << " ns off";
  }
}

// ffmpeg's decoders: the samples of each audio frame, as ffprobe lists them.
std::string DecodedSamples(const std::string& path) {
  return CommandOutput("ffprobe -v error -select_streams a -show_entries frame=nb_samples -of csv=p=0 '" + path +
                       "' 2>/dev/null | tr '\\n' ' '")
      .second;
}

// A TTA stream's last frame holds fewer samples, and ffmpeg learns how many
// only from Duration: written to the sample (the frame's start by the frames
// before it, not its rounded timecode), the last frame decodes. A video
// frame ending a third of a millisecond later does not move it.
TEST_F(Commands, ATtaStreamsEndIsWrittenToTheSampleSoItsLastFrameDecodes) {
  const struct {
    const char* file;
    RunOutcome outcome;
    const char* before;
    const char* after;
  } cases[] = {
      {"codec_tta_pipe.mkv", RunOutcome::Added, "8359 ", "8359 2041 "},  // ffmpeg to a pipe writes no Duration
      {"codec_tta_mkvmerge_end.mkv", RunOutcome::Rewritten, "8359 8359 ", "8359 8359 1682 "},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Path(c.file);
    CopyFile(std::string(VANTROLISCA_FIXTURES) + "/codec/" + c.file, path);
    ui.fileName = path;
    ASSERT_EQ(DecodedSamples(path), c.before) << c.file;
    const RunReport run = RunFromWindow(ui);
    ASSERT_EQ(run.outcome, c.outcome) << c.file;
    EXPECT_EQ(ExactOf(run), ReferenceMs(c.file)) << c.file;
    EXPECT_EQ(DecodedSamples(path), c.after) << c.file;
  }
}

// A head that could not be read is no verdict on the format: the reason is
// given and the name stays.
TEST_F(Commands, AFailedReadOfTheHeadKeepsTheName) {
  const std::string path = Copy(FixtureOf("gst_killed.mkv"));
  SetFileFaultHook([](FileOp op) { return op == FileOp::Read ? FaultAction::Fail : FaultAction::None; });
  const RunReport run = RunFromWindow(ui);
  SetFileFaultHook(nullptr);
  EXPECT_EQ(run.outcome, RunOutcome::NotMeasured);
  EXPECT_EQ(run.reason, "Input/output error");
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"再生時間を取得できませんでした"});
  EXPECT_TRUE(ui.Logged("再生時間を取得できませんでした: Input/output error"));
  EXPECT_EQ(ui.fileName, path);
  EXPECT_TRUE(ui.Texts(SurfaceEvent::SetName).empty());
  EXPECT_EQ(ReadWholeFile(path), original);
}

TEST_F(Commands, FullAccountOfOneRun) {
  Copy(FixtureOf("gst_killed.mkv"));
  const RunReport run = RunFromWindow(ui);
  EXPECT_EQ(run.outcome, RunOutcome::Rewritten);
  // The last video frame (at 2402) lasts 200 ms, past the last audio block's end.
  EXPECT_EQ(TicksOf(run), 2602u);
  // Both labels are cleared first, so no earlier file's times stay on show.
  EXPECT_EQ(ui.Texts(SurfaceEvent::LastTime), (std::vector<std::string>{"", "0:00:02.602"}));
  EXPECT_EQ(ui.Texts(SurfaceEvent::PlayTime), (std::vector<std::string>{"", "0:00:00.000"}));
  EXPECT_EQ(ui.Values(SurfaceEvent::Progress).front(), 0);
  EXPECT_EQ(ui.events.front().kind, SurfaceEvent::Clear);
  const auto log = ui.Log();
  ASSERT_GE(log.size(), 18u);
  EXPECT_EQ(log[0], "ファイルの更新日時を取得しました");
  EXPECT_EQ(log[2], "--- TopElementID 検索 ---");
  EXPECT_EQ(log[3], "EBML 0 Segment 20");
  EXPECT_EQ(log[4], "--- Segment 検索 ---");
  EXPECT_EQ(log[5], "Segment Infomation C4 Last Cluster 25E9");
  const std::vector<std::string> tail(log.end() - 14, log.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"--- Durationの検索 ---", "gDurationPlayTime 0.000000 TimeCodeScale 1000000",
                                      "--- (Simple)Blockの検索開始 ---", "Cluster Timecode 2002\n", "A3 timecode 400\n",
                                      "A1 timecode 526\n", "--- 結果 ---", "A3's TimeCode 2602", "Duration ED",
                                      "DurationByteLength 8", "DurationByte 00 00 00 00", "gDurationPlayTime=0.000000",
                                      "lgLastTime =2602", "情報ファイルを作ります"}));
  EXPECT_EQ(ui.Values(SurfaceEvent::Stage), (std::vector<int>{-1, 0, 1, 2, 3}));
  EXPECT_EQ(ui.Values(SurfaceEvent::Progress).back(), 100);
  EXPECT_EQ(ui.events.back().text, "書き換えました");
}

TEST_F(Commands, OtherTimecodeScale) {
  // 0.1 ms ticks: the label shows seconds by the file's scale, the Duration keeps counting ticks.
  const Bytes file = Matroska(Cat({Info({UInt(0x2AD7B1, 100000), Float8(0x4489, 20000.0)}),
                                   Cluster(0, {SimpleBlock(0)}), Cluster(29000, {SimpleBlock(1000)})}),
                              true);
  const std::string path = dir.Path("scale.mkv");
  WriteFile(path, file);
  ui.fileName = path;
  const RunReport run = RunFromWindow(ui);
  ASSERT_EQ(run.outcome, RunOutcome::Rewritten);
  EXPECT_EQ(TicksOf(run), 30000u);
  EXPECT_EQ(ui.Texts(SurfaceEvent::LastTime), (std::vector<std::string>{"", "0:00:03.000"}));
  EXPECT_EQ(ui.Texts(SurfaceEvent::PlayTime), (std::vector<std::string>{"", "0:00:02.000"}));
  const auto after = ReadWholeFile(path);
  EXPECT_EQ(DecodeBEFloat(after.data() + run.change.value().durationPos, 8), 30000.0);
}

TEST_F(Commands, CheckOnlyWritesNothing) {
  const std::string path = Copy(FixtureOf("mkvmerge_cut_blockdata.mkv"));
  ui.notWrite = true;
  const RunReport run = RunFromWindow(ui);
  EXPECT_EQ(run.outcome, RunOutcome::Checked);
  EXPECT_EQ(ui.Texts(SurfaceEvent::LastTime), (std::vector<std::string>{"", "0:00:03.000"}));
  EXPECT_EQ(ui.Texts(SurfaceEvent::PlayTime), (std::vector<std::string>{"", "0:00:03.400"}));
  EXPECT_EQ(ui.Values(SurfaceEvent::Progress).back(), 100);
  // The verdict: this file would be rewritten.
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"時間情報を書き換える必要があります"});
  EXPECT_EQ(ReadWholeFile(path), original);
  EXPECT_TRUE(SameTime(MTime(path), kOldTime));
  EXPECT_FALSE(FileFound(path + ".Vantrolisca"));
}

TEST_F(Commands, WithoutKeepTimeTheWriteSetsTheTime) {
  const std::string path = Copy(FixtureOf("gst_cut_blockdata.mkv"));
  ui.keepUpdate = false;
  const timespec before = MTime(dir.path());
  ASSERT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  const timespec after = MTime(path);
  EXPECT_FALSE(SameTime(after, kOldTime));
  EXPECT_GE(after.tv_sec, before.tv_sec);
  EXPECT_FALSE(ui.Logged("ファイルの更新日時を取得しました"));
  ui.events.clear();
  ASSERT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_FALSE(SameTime(MTime(path), kOldTime));
  EXPECT_TRUE(ui.Log().empty());
}

// Info with a Duration of 5000 ticks.
const Bytes kInfo5000 = Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, 5000.0)});

// Runs that stop: what the user is told, and that the file is untouched.
TEST_F(Commands, RunStops) {
  struct Case {
    const char* name;
    std::string fixture;  // "" : a file made here
    Bytes made;
    RunOutcome outcome;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"finalised", "ffmpeg_mkv.mkv", {}, RunOutcome::NoRepairNeeded, {"時間情報を書き換える必要はありません"}},
      {"no Duration and no block",
       "",
       Matroska(Cat({Info({UInt(0x2AD7B1, 1000000)}), Cluster(100, {})}), true),
       RunOutcome::NothingToMeasure,
       {"再生時間を測れる完全なブロックがありません"}},
      {"a Duration and no whole block",
       "",
       Matroska(Cat({kInfo5000, Cluster(100, {Bytes{0xA3, 0x88, 0x81, 0x00, 0x10, 0x80}})}), true),
       RunOutcome::NothingToMeasure,
       {"再生時間を測れる完全なブロックがありません"}},
      {"not Matroska",
       "",
       Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '},
       RunOutcome::NotMatroska,
       {"matroskaファイルではありません"}},
      {"empty file", "", Bytes{}, RunOutcome::EmptyFile, {"ファイルが空です"}},
      {"no Segment",
       "",
       Cat({EbmlHeader(), Bytes{0xEC, 0xC0}}),
       RunOutcome::NoDuration,
       {"Segmentがみつかりません", "再生時間を取得できませんでした"}},
      {"Duration of 2 bytes",
       "",
       Matroska(Cat({Info({Element(0x4489, Bytes{0x40, 0x00})}), Cluster(100, {SimpleBlock(20)})}), true),
       RunOutcome::NotMeasured,
       {"再生時間を取得できませんでした"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.events.clear();
    std::string path;
    if (!c.fixture.empty()) {
      path = Copy(FixtureOf(c.fixture));
    } else {
      path = dir.Path("made.mkv");
      WriteFile(path, c.made);
      original = c.made;
      ui.fileName = path;
    }
    EXPECT_EQ(RunFromWindow(ui).outcome, c.outcome);
    EXPECT_EQ(ui.Messages(), c.messages);
    EXPECT_EQ(ReadWholeFile(path), original);
    EXPECT_FALSE(FileFound(path + ".Vantrolisca"));
  }
  // "not Matroska" empties the name box; an empty file keeps its name.
  ui.fileName = dir.Path("made.mkv");
  WriteFile(ui.fileName, Bytes{});
  RunFromWindow(ui);
  EXPECT_EQ(ui.fileName, dir.Path("made.mkv"));
  WriteFile(ui.fileName, Bytes{'O', 'g', 'g', 'S'});
  RunFromWindow(ui);
  EXPECT_EQ(ui.fileName, "");
}

TEST_F(Commands, NamesAndOpenFailures) {
  ui.fileName = "";
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::NoFileName);
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::NoFileName);
  EXPECT_EQ(ui.Messages(), (std::vector<std::string>{"ファイル名がありません", "ファイルがありません"}));
  EXPECT_TRUE(ui.Texts(SurfaceEvent::Clear).empty());  // the log keeps its lines

  ui.events.clear();
  ui.fileName = dir.Path("missing.mkv");
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::OpenFailed);
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::InfoMissing);
  // The log says why the file did not open; the box keeps its designed text.
  EXPECT_EQ(ui.events, (std::vector<SurfaceEvent>{{SurfaceEvent::Clear, ""},
                                                  {SurfaceEvent::LastTime, ""},
                                                  {SurfaceEvent::PlayTime, ""},
                                                  {SurfaceEvent::Progress, "", 0},
                                                  {SurfaceEvent::Stage, "", -1},
                                                  {SurfaceEvent::Log, "fopen error: No such file or directory"},
                                                  {SurfaceEvent::Message, "fopen error"},
                                                  {SurfaceEvent::Clear, ""},
                                                  {SurfaceEvent::Message, "情報ファイルがありません"}}));
}

// A device or a FIFO under the name is refused before anything opens it (a
// FIFO would block a read), by Run, a check and Restore alike, with a message
// of its own; a link to a regular file is a file.
TEST_F(Commands, NotARegularFileIsRefusedBeforeItIsOpened) {
  const std::string fifo = dir.Path("pipe.mkv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string link = dir.Path("link.mkv");
  ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
  for (const std::string& path : {std::string("/dev/null"), fifo, link}) {
    for (const bool check : {false, true}) {
      SCOPED_TRACE(path + (check ? " check" : " fix"));
      ui.events.clear();
      ui.fileName = path;
      ui.notWrite = check;
      EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::NotRegularFile);
      EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::NotRegularFile);
      EXPECT_EQ(ui.Messages(),
                (std::vector<std::string>{"通常のファイルではありません", "通常のファイルではありません"}));
      // Not even the lock opened it.
      EXPECT_TRUE(ui.Log().empty()) << testing::PrintToString(ui.Log());
    }
  }
  EXPECT_FALSE(FileFound(fifo + ".Vantrolisca"));
  const std::string video = Copy(FixtureOf("gst_killed.mkv"));
  const std::string toVideo = dir.Path("to_video.mkv");
  ASSERT_EQ(::symlink(video.c_str(), toVideo.c_str()), 0);
  ui.fileName = toVideo;
  ui.notWrite = true;
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::Checked);
}

TEST_F(Commands, ReadOnlyVideo) {
  const std::string path = Copy(FixtureOf("gst_cut_blockdata.mkv"));
  ::chmod(dir.path().c_str(), 0777);
  ::chmod(path.c_str(), 0444);
  // Root ignores file modes: run the command as an unprivileged user.
  const int outcome = AsNobody([this] { return static_cast<int>(RunFromWindow(ui).outcome); });
  EXPECT_EQ(outcome, static_cast<int>(RunOutcome::OpenForWriteFailed));
  EXPECT_EQ(ReadWholeFile(path), original);
  EXPECT_FALSE(FileFound(path + ".Vantrolisca"));

  // Restore on a read-only video, with a backup in place.
  ::chmod(path.c_str(), 0644);
  ASSERT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  const auto repaired = ReadWholeFile(path);
  ::chmod(path.c_str(), 0444);
  const int restored = AsNobody([this] { return static_cast<int>(RestoreFromWindow(ui).outcome); });
  EXPECT_EQ(restored, static_cast<int>(RestoreOutcome::OpenForWriteFailed));
  EXPECT_EQ(ReadWholeFile(path), repaired);
}

TEST_F(Commands, ABackupThatIsNotThisDurationsStopsTheRun) {
  const std::string path = Copy(FixtureOf("gst_cut_blockdata.mkv"));
  const Bytes notOurs{'h', 'e', 'l', 'l', 'o'};
  WriteFile(path + ".Vantrolisca", notOurs);
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::BackupFailed);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"情報ファイルの内容に不備があります"});
  EXPECT_EQ(ReadWholeFile(path), original);
  EXPECT_EQ(ReadWholeFile(path + ".Vantrolisca"), notOurs);
}

// A Duration that already holds the measured time, with no backup beside it
// (the backup was removed by hand): nothing written, no backup made, the
// file's time untouched.
TEST_F(Commands, AlreadyCorrectMakesNoBackup) {
  const std::string path = Copy(FixtureOf("gst_cut_blockdata.mkv"));
  ASSERT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  ASSERT_EQ(::unlink((path + ".Vantrolisca").c_str()), 0);
  const auto rewritten = ReadWholeFile(path);
  SetMTime(path, kOldTime);
  ui.events.clear();
  const RunReport again = RunFromWindow(ui);
  EXPECT_EQ(again.outcome, RunOutcome::AlreadyCorrect);
  EXPECT_FALSE(again.backupMade);
  EXPECT_FALSE(again.written);
  EXPECT_FALSE(FileFound(path + ".Vantrolisca"));
  EXPECT_EQ(ReadWholeFile(path), rewritten);
  EXPECT_TRUE(SameTime(MTime(path), kOldTime));
  EXPECT_FALSE(ui.Logged("情報ファイルを作ります"));
}

// A video whose name leaves no room for ".Vantrolisca" in the file system:
// its backup goes to the user's state folder, the log says where, and Restore
// finds it there; nothing is left beside the video.
TEST_F(Commands, NoRoomInTheNameForTheInfoFile) {
  TempDir state;
  const char* old = ::getenv("XDG_STATE_HOME");
  const std::string kept = old ? old : "";
  ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  const std::string path = dir.Path(std::string(244, 'n'));  // 255 bytes is the most a name may hold
  CopyFile(FixtureOf("gst_cut_blockdata.mkv").Path(), path);
  original = ReadWholeFile(path);
  ui.fileName = path;
  const RunReport run = RunFromWindow(ui);
  EXPECT_EQ(run.outcome, RunOutcome::Rewritten);
  const std::string folder = state.Path("Vantrolisca/backups");
  EXPECT_EQ(std::filesystem::path(run.backupPath).parent_path().string(), folder);
  EXPECT_TRUE(ui.Logged("ファイル名が長いため情報ファイルは状態フォルダに置きます"));
  EXPECT_TRUE(ui.Logged("情報ファイルの場所: " + run.backupPath));
  ui.events.clear();
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(ReadWholeFile(path), original);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{std::string(244, 'n')});
  old ? ::setenv("XDG_STATE_HOME", kept.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
}

// An info file already there that backs up another Duration, or another
// region for a Duration to be added, is another file's (an older release's
// record knows no more of its file): it stays byte for byte, the run makes
// the video's own backup under the next name, and Restore gives it back.
TEST_F(Commands, ABackupOfAnotherDurationOrRegionIsKeptAndANewOneMade) {
  const auto rewrite = [](uint64_t pos, uint32_t length) {
    InfoRecord r;
    r.DurationPos = pos;
    r.DurationByteLength = length;
    return r;
  };
  // Where the addition would go, from a check of the file as it is.
  const auto planned = [&](const FixtureRow& row) {
    Copy(row);
    ui.notWrite = true;
    const RunReport check = RunFromWindow(ui);
    ui.notWrite = false;
    EXPECT_EQ(check.outcome, RunOutcome::CheckedAddable);
    InfoRecord r;
    r.Version = info_layout::kVersionRegion;
    r.RegionPos = check.change.value().regionPos;
    r.OldBytes = check.change.value().oldBytes;
    r.NewBytes = check.change.value().newBytes;
    r.DurationPos = check.change.value().durationPos;
    r.DurationByteLength = check.change.value().durationLength;
    return r;
  };
  const FixtureRow rewritable = FixtureOf("gst_cut_blockdata.mkv");
  const FixtureRow addable = FixtureOf("ffmpeg_killed.mkv");
  InfoRecord shifted = planned(addable), otherBytes = shifted, notARegion = rewrite(shifted.DurationPos, 8);
  shifted.RegionPos += 1;
  otherBytes.OldBytes[0] ^= 0xFF;
  struct Case {
    const char* what;
    const FixtureRow& row;
    InfoRecord record;
  };
  const Case cases[] = {
      {"a Duration one byte further on", rewritable, rewrite(rewritable.durationPos + 1, 8)},
      {"a Duration of another width", rewritable, rewrite(rewritable.durationPos, 4)},
      {"a region one byte further on", addable, shifted},
      {"a region of other bytes", addable, otherBytes},
      {"a rewrite's record where a Duration is to be added", addable, notARegion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Copy(c.row);
    const auto record = EncodeInfoRecord(c.record);
    WriteFile(path + ".Vantrolisca", record);
    (void)RemoveFile(path + ".2.Vantrolisca");
    ui.events.clear();
    const RunReport run = RunFromWindow(ui);
    EXPECT_TRUE(run.outcome == RunOutcome::Rewritten || run.outcome == RunOutcome::Added);
    EXPECT_TRUE(run.backupMade);
    EXPECT_EQ(run.backupPath, path + ".2.Vantrolisca");
    EXPECT_TRUE(ui.Logged("別のファイルの情報ファイルを残しました: " + path + ".Vantrolisca"));
    EXPECT_EQ(ReadWholeFile(path + ".Vantrolisca"), record);
    ui.events.clear();
    EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
    EXPECT_EQ(ReadWholeFile(path), original);
    EXPECT_EQ(ReadWholeFile(path + ".Vantrolisca"), record);
  }
}

TEST_F(Commands, AFileChangedDuringTheMeasurementIsNotWritten) {
  const std::string path = Copy(FixtureOf("gst_killed.mkv"));
  bool grown = false;
  ui.onProcessMessages = [&] {
    if (grown) return;
    grown = true;
    std::ofstream(path, std::ios::app) << "more data from a recorder still running";
  };
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::FileChanged);
  // The cause is named: the file changed, and nothing was written.
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"ファイルが変更されたため書き込みませんでした"});
  const auto now = ReadWholeFile(path);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), now.begin()));
  EXPECT_FALSE(FileFound(path + ".Vantrolisca"));
}

// A check measures as a Run does: a file that changed meanwhile gives no verdict.
TEST_F(Commands, ACheckOfAFileChangedDuringTheMeasurementGivesNoVerdict) {
  const std::string path = Copy(FixtureOf("gst_killed.mkv"));
  ui.notWrite = true;
  bool grown = false;
  ui.onProcessMessages = [&] {
    if (!grown) std::ofstream(path, std::ios::app) << "more data from a recorder still running";
    grown = true;
  };
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::FileChanged);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"ファイルが変更されたため書き込みませんでした"});
}

// An Info CRC-32 that was not true before is no CRC-32 of ours to keep: Run
// leaves its bytes as they are, and Restore gives the file back byte for byte.
TEST_F(Commands, AnInfoCrcThatWasNotTrueIsLeftAsItWas) {
  const FixtureRow row = FixtureOf("ffmpeg_mkv_cut_blockdata.mkv");
  ASSERT_TRUE(row.infoCrc);
  const std::string path = Copy(row);
  const uint64_t crcPos = InfoSpanOf(original, row.durationPos).crcPos;
  ASSERT_NE(crcPos, 0u);
  original[crcPos] ^= 0x5A;
  WriteFile(path, original);
  ASSERT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  const auto after = ReadWholeFile(path);
  ASSERT_EQ(after.size(), original.size());
  for (uint64_t at : DiffOffsets(original, after)) {
    EXPECT_TRUE(at >= row.durationPos && at < row.durationPos + row.durationLength) << "byte " << at << " changed";
  }
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(ReadWholeFile(path), original);
}

// What an older release left when it was stopped between its two writes: the
// new Duration under the old CRC-32. With its backup beside it, a check says
// so, a fix finishes the CRC-32 and Restore undoes the Duration; without one
// nothing tells the CRC-32 was ever true, and it is left as it is.
TEST_F(Commands, ACrcLeftUntrueByACrashIsFinishedOrUndone) {
  const FixtureRow row = FixtureOf("ffmpeg_mkv_cut_blockdata.mkv");
  ASSERT_TRUE(row.infoCrc);
  const std::string path = Copy(row);
  ASSERT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  const auto fixed = ReadWholeFile(path);
  Bytes crashed = original;
  std::copy_n(fixed.begin() + static_cast<long>(row.durationPos), row.durationLength,
              crashed.begin() + static_cast<long>(row.durationPos));
  ASSERT_NE(crashed, fixed);

  WriteFile(path, crashed);
  ui.events.clear();
  ui.notWrite = true;
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::Checked);
  ui.notWrite = false;
  EXPECT_TRUE(ui.Logged(text::kLogCrashCrc));
  EXPECT_EQ(ReadWholeFile(path), crashed);

  ui.events.clear();
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  EXPECT_EQ(ReadWholeFile(path), fixed);
  EXPECT_TRUE(ui.Logged(text::kLogCrashFinished));
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"書き換えました"});

  WriteFile(path, crashed);
  ui.events.clear();
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(ReadWholeFile(path), original);
  EXPECT_TRUE(ui.Logged(text::kLogCrashCrc));
  EXPECT_TRUE(ui.Logged(text::kLogCrashUndone));

  ASSERT_EQ(::unlink((path + ".Vantrolisca").c_str()), 0);
  WriteFile(path, crashed);
  ui.events.clear();
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::AlreadyCorrect);
  EXPECT_EQ(ReadWholeFile(path), crashed);
  EXPECT_FALSE(ui.Logged(text::kLogCrashCrc));
}

// A crash after the write and before the time was set back leaves the time
// of the write. The backup holds the time before the first fix: a fix that
// finds nothing to write sets it back (a check only says so), and so does
// Restore. A time older than the backup was set since, by hand: it stays.
TEST_F(Commands, TheTimeBeforeTheFirstFixOutlivesACrash) {
  const std::string path = Copy(FixtureOf("gst_cut_blockdata.mkv"));
  ASSERT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  ASSERT_TRUE(SameTime(MTime(path), kOldTime));
  const auto fixed = ReadWholeFile(path);
  const auto crashed = [&] { ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0); };

  crashed();
  const timespec crashTime = MTime(path);
  ui.events.clear();
  ui.notWrite = true;
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::AlreadyCorrect);
  ui.notWrite = false;
  EXPECT_TRUE(ui.Logged(text::kLogCrashTime));
  EXPECT_TRUE(SameTime(MTime(path), crashTime));

  ui.events.clear();
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::AlreadyCorrect);
  EXPECT_TRUE(SameTime(MTime(path), kOldTime));
  EXPECT_TRUE(ui.Logged(text::kLogTimeFromBackup));
  EXPECT_EQ(ReadWholeFile(path), fixed);

  crashed();
  ui.events.clear();
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(ReadWholeFile(path), original);
  EXPECT_TRUE(SameTime(MTime(path), kOldTime));
  EXPECT_TRUE(ui.Logged(text::kLogTimeFromBackup));

  // Restored, then a crash in the next fix after its write: that fix's
  // backup was already there, and the time is still the first one.
  crashed();
  ui.events.clear();
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  EXPECT_TRUE(SameTime(MTime(path), kOldTime));

  // A Duration the backup never held: another file under the name, or
  // changed since; its own time is kept.
  Bytes other = fixed;
  std::fill_n(other.begin() + static_cast<long>(FixtureOf("gst_cut_blockdata.mkv").durationPos), 8, uint8_t{0});
  WriteFile(path, other);
  const timespec written = MTime(path);
  ui.events.clear();
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  EXPECT_TRUE(SameTime(MTime(path), written));
  EXPECT_EQ(ReadWholeFile(path), fixed);

  const timespec byHand{1400000000, 5};
  SetMTime(path, byHand);
  ui.events.clear();
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::AlreadyCorrect);
  EXPECT_TRUE(SameTime(MTime(path), byHand));
  EXPECT_FALSE(ui.Logged(text::kLogCrashTime));
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_TRUE(SameTime(MTime(path), byHand));
}

}  // namespace
