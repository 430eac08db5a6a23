// Faults at every file operation of a Run and of a Restore: the Nth open,
// create, read, write, flush, close or rename fails or comes back short. After
// each, the video is unchanged or correctly rewritten, the info file is absent
// or a whole record of the original bytes, and a run that did not end cleanly
// told the user.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "fileio/filerec.h"
#include "repair/commands.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/file_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_surface.h"

namespace {

constexpr std::array<FileOp, 11> kOps = {FileOp::Open,       FileOp::Create, FileOp::Read,    FileOp::Write,
                                         FileOp::Flush,      FileOp::Close,  FileOp::Rename,  FileOp::SyncFolder,
                                         FileOp::Stat,       FileOp::SetTime, FileOp::Remove};

const char* OpName(FileOp op) {
  switch (op) {
    case FileOp::Open: return "open";
    case FileOp::Create: return "create";
    case FileOp::Read: return "read";
    case FileOp::Write: return "write";
    case FileOp::Flush: return "flush";
    case FileOp::Close: return "close";
    case FileOp::Rename: return "rename";
    case FileOp::SyncFolder: return "folder flush";
    case FileOp::Stat: return "stat";
    case FileOp::SetTime: return "time setting";
    case FileOp::Remove: return "remove";
  }
  return "?";
}

struct Injection {
  FileOp op;
  uint64_t nth;  // 1-based, counted per kind of operation
  FaultAction action;
};

// The hook counts every operation and fires at the one injection, if any.
struct FaultPlan {
  std::array<uint64_t, kOps.size()> counts{};
  std::optional<Injection> injection;
  bool fired = false;
};
FaultPlan gPlan;

FaultAction Hook(FileOp op) {
  const auto i = static_cast<size_t>(op);
  ++gPlan.counts[i];
  if (gPlan.injection && gPlan.injection->op == op && gPlan.counts[i] == gPlan.injection->nth) {
    gPlan.fired = true;
    return gPlan.injection->action;
  }
  return FaultAction::None;
}

class HookInstalled {
 public:
  explicit HookInstalled(std::optional<Injection> injection) {
    gPlan = FaultPlan{};
    gPlan.injection = injection;
    SetFileFaultHook(Hook);
  }
  ~HookInstalled() { SetFileFaultHook(nullptr); }
  HookInstalled(const HookInstalled&) = delete;
  HookInstalled& operator=(const HookInstalled&) = delete;
};

// Every injection point that a clean command with these counts reaches: each
// Nth operation of each kind, failing, and for reads and writes also short.
std::vector<Injection> InjectionPoints(const std::array<uint64_t, kOps.size()>& counts) {
  std::vector<Injection> out;
  for (FileOp op : kOps) {
    for (uint64_t n = 1; n <= counts[static_cast<size_t>(op)]; ++n) {
      out.push_back({op, n, FaultAction::Fail});
      if (op == FileOp::Read || op == FileOp::Write) out.push_back({op, n, FaultAction::Short});
    }
  }
  return out;
}

std::string Describe(const Injection& i) {
  return std::string(i.action == FaultAction::Short ? "short " : "failing ") + OpName(i.op) + " #" +
         std::to_string(i.nth);
}

bool Told(const RecordingSurface& ui) { return !ui.Messages().empty(); }

// A command that ended well says so last; before that only a failed time read
// or setting may be said, and only when that is what was injected.
bool EndsWith(const std::vector<std::string>& messages, const std::string& last, const Injection& injection) {
  if (messages.empty() || messages.back() != last) return false;
  if (messages.size() == 1) return true;
  const char* expected = injection.op == FileOp::Stat ? "更新日時取得失敗" : "更新日時設定失敗";
  return messages.size() == 2 && (injection.op == FileOp::Stat || injection.op == FileOp::SetTime) &&
         messages[0] == expected;
}

struct Tally {
  uint64_t points = 0;
  uint64_t original = 0;
  uint64_t rewritten = 0;
  uint64_t other = 0;
};

class FaultInjection : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    source = std::string(VANTROLISCA_FIXTURES) + "/" + GetParam();
    original = ReadWholeFile(source);
    path = dir.Path(GetParam());
    infoPath = path + ".Vantrolisca";
  }
  // The video as the fixture has it (or as given), and no info file unless given.
  void Reset(const std::vector<uint8_t>& video, const std::vector<uint8_t>* info) {
    WriteFile(path, video);
    ::unlink(infoPath.c_str());
    for (const auto& name : TemporaryNames()) ::unlink(dir.Path(name).c_str());
    if (info) WriteFile(infoPath, *info);
  }
  // Info files being written have names of this form beside the video.
  std::vector<std::string> TemporaryNames() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".Vantrolisca-", 0) == 0) out.push_back(name);
    }
    return out;
  }
  std::optional<std::vector<uint8_t>> Info() const {
    if (FileFound(infoPath) != 0) return std::nullopt;
    return ReadWholeFile(infoPath);
  }

  ScratchDir dir;
  std::string source, path, infoPath;
  std::vector<uint8_t> original;
};

TEST_P(FaultInjection, EveryFaultInARunLeavesTheVideoWholeAndTheBackupValid) {
  RecordingSurface ui;
  ui.fileName = path;

  // A clean run: what it writes, and how many operations of each kind it makes.
  Reset(original, nullptr);
  std::array<uint64_t, kOps.size()> counts{};
  {
    HookInstalled hook(std::nullopt);
    ASSERT_EQ(Quietly([&] { return RunCommand(ui); }).outcome, RunOutcome::Rewritten);
    counts = gPlan.counts;
  }
  const auto rewritten = ReadWholeFile(path);
  const auto backup = Info();
  ASSERT_TRUE(backup.has_value());
  ASSERT_NE(rewritten, original);

  Tally tally;
  for (const Injection& injection : InjectionPoints(counts)) {
    SCOPED_TRACE(Describe(injection));
    Reset(original, nullptr);
    ui = RecordingSurface{};  // a failed head read empties the name box
    ui.fileName = path;
    RunReport report;
    {
      HookInstalled hook(injection);
      report = Quietly([&] { return RunCommand(ui); });
      EXPECT_TRUE(gPlan.fired) << "not reached";
    }
    const VideoState state = StateOf(ReadWholeFile(path), original, rewritten);
    const auto info = Info();
    ++tally.points;
    (state == VideoState::Original ? tally.original : state == VideoState::Rewritten ? tally.rewritten : tally.other)++;

    EXPECT_NE(state, VideoState::Other) << "the video is neither the original nor correctly rewritten";
    if (info) {
      EXPECT_EQ(*info, *backup) << "the info file is not a whole record of the original bytes";
    }
    EXPECT_TRUE(TemporaryNames().empty()) << "a partial info file was left behind";
    if (state == VideoState::Rewritten) {
      EXPECT_TRUE(info.has_value()) << "rewritten without a backup";
    }
    if (report.outcome == RunOutcome::Rewritten) {
      EXPECT_EQ(state, VideoState::Rewritten) << "reported a rewrite that is not in the file";
      EXPECT_TRUE(EndsWith(ui.Messages(), "書き換えました", injection)) << testing::PrintToString(ui.Messages());
    } else {
      EXPECT_TRUE(Told(ui)) << "outcome " << static_cast<int>(report.outcome) << " without a message";
    }
  }
  std::cerr << "[ faults ] Run on " << GetParam() << ": " << tally.points << " injection points, " << tally.original
            << " left the video unchanged, " << tally.rewritten << " correctly rewritten, " << tally.other
            << " neither\n";
}

TEST_P(FaultInjection, EveryFaultInARestoreLeavesTheVideoWholeAndTheBackupAlone) {
  RecordingSurface ui;
  ui.fileName = path;
  Reset(original, nullptr);
  ASSERT_EQ(Quietly([&] { return RunCommand(ui); }).outcome, RunOutcome::Rewritten);
  const auto rewritten = ReadWholeFile(path);
  const auto backup = Info();
  ASSERT_TRUE(backup.has_value());

  std::array<uint64_t, kOps.size()> counts{};
  {
    HookInstalled hook(std::nullopt);
    ASSERT_EQ(Quietly([&] { return RestoreCommand(ui); }).outcome, RestoreOutcome::Restored);
    counts = gPlan.counts;
  }
  ASSERT_EQ(ReadWholeFile(path), original);

  Tally tally;
  for (const Injection& injection : InjectionPoints(counts)) {
    SCOPED_TRACE(Describe(injection));
    Reset(rewritten, &*backup);
    ui = RecordingSurface{};
    ui.fileName = path;
    RestoreReport report;
    {
      HookInstalled hook(injection);
      report = Quietly([&] { return RestoreCommand(ui); });
      EXPECT_TRUE(gPlan.fired) << "not reached";
    }
    // For Restore the rewritten video is the one it started from.
    const VideoState state = StateOf(ReadWholeFile(path), original, rewritten);
    ++tally.points;
    (state == VideoState::Original ? tally.original : state == VideoState::Rewritten ? tally.rewritten : tally.other)++;

    EXPECT_NE(state, VideoState::Other) << "the video is neither restored nor as it was";
    EXPECT_EQ(Info(), backup) << "Restore changed the info file";
    if (report.outcome == RestoreOutcome::Restored) {
      EXPECT_EQ(state, VideoState::Original) << "reported a restore that is not in the file";
      EXPECT_TRUE(EndsWith(ui.Messages(), "元に戻しました", injection)) << testing::PrintToString(ui.Messages());
    } else {
      EXPECT_TRUE(Told(ui)) << "outcome " << static_cast<int>(report.outcome) << " without a message";
    }
  }
  std::cerr << "[ faults ] Restore on " << GetParam() << ": " << tally.points << " injection points, "
            << tally.original << " restored, " << tally.rewritten << " left as it was, " << tally.other
            << " neither\n";
}

// Every fixture that a Run rewrites: Durations of 4 and 8 bytes, with and
// without an Info CRC-32, SimpleBlocks and BlockGroups, unknown-size Clusters.
std::vector<std::string> Repairable() {
  std::vector<std::string> out;
  for (const auto& r : LoadFixtureRows())
    if (!r.finalised && r.durationLength != 0 && r.measurable) out.push_back(r.file);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FaultInjection, ::testing::ValuesIn(Repairable()), [](const auto& p) {
  std::string name = p.param;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

}  // namespace
