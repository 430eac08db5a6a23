// Faults at every file operation of a Run and of a Restore: the Nth open,
// create, read, write, flush, close, rename, folder flush, stat, time setting
// or removal fails, or a read or write comes back short. After each, the video
// is unchanged or correctly rewritten, the info file is absent or a whole
// record of the original bytes, and a run that did not end cleanly told the
// user. A second pass faults the recovery itself: every operation a first
// fault leads to that a clean command does not make there (the rollback write,
// the CRC-32 written again, the temporary's removal, the flushes) fails too.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>

#include "app/window_commands.h"
#include "fileio/filerec.h"
#include "port/texts.h"
#include "repair/commands.h"
#include "tests/reliability/op_trace.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/backup_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_surface.h"

#ifndef VANTROLISCA_SWEEP_STRIDE
#define VANTROLISCA_SWEEP_STRIDE 1
#endif

namespace {

struct Injection {
  FileOp op;
  uint64_t nth;  // 1-based, counted per kind of operation
  FaultAction action;
};

// The injections of one command and which of them fired. The observer
// (RecordOp) has counted and recorded each operation before the hook sees it.
struct FaultPlan {
  std::vector<Injection> injections;
  std::vector<bool> fired;
};
FaultPlan gPlan;

FaultAction Hook(FileOp op) {
  const uint64_t nth = gOpLog.counts[static_cast<size_t>(op)];
  for (size_t i = 0; i < gPlan.injections.size(); ++i) {
    const Injection& injection = gPlan.injections[i];
    if (injection.op == op && injection.nth == nth) {
      gPlan.fired[i] = true;
      gOpLog.ops.back().faulted = true;
      return injection.action;
    }
  }
  return FaultAction::None;
}

class FaultsInstalled {
 public:
  explicit FaultsInstalled(std::vector<Injection> injections) {
    gOpLog = OpLog{};
    gPlan = FaultPlan{injections, std::vector<bool>(injections.size())};
    SetFileOpObserver(RecordOp);
    SetFileFaultHook(Hook);
  }
  ~FaultsInstalled() {
    SetFileFaultHook(nullptr);
    SetFileOpObserver(nullptr);
  }
  FaultsInstalled(const FaultsInstalled&) = delete;
  FaultsInstalled& operator=(const FaultsInstalled&) = delete;
  bool AllFired() const { return std::find(gPlan.fired.begin(), gPlan.fired.end(), false) == gPlan.fired.end(); }
  std::vector<OpRecord> Ops() const { return gOpLog.ops; }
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

std::string Describe(const std::vector<Injection>& injections) {
  std::string out;
  for (const auto& i : injections) out += (out.empty() ? "" : ", then ") + Describe(i);
  return out;
}

// The operations a first fault led to that the clean command does not make
// there: what the faulted command did after the part it shares with the clean
// one. Temporaries have a new name each time and count as the same file.
std::vector<OpRecord> RecoveryOps(const std::vector<OpRecord>& clean, const std::vector<OpRecord>& faulted,
                                  const std::string& video) {
  size_t at = 0;
  while (at < faulted.size() && !faulted[at].faulted) ++at;
  const auto same = [&](const OpRecord& a, const OpRecord& b) {
    return a.op == b.op &&
           (a.path == b.path || (RoleOf(a.path, video) == Role::Temporary && RoleOf(b.path, video) == Role::Temporary));
  };
  for (++at; at < faulted.size() && at < clean.size() && same(faulted[at], clean[at]);) ++at;
  return at < faulted.size() ? std::vector<OpRecord>(faulted.begin() + static_cast<ptrdiff_t>(at), faulted.end())
                             : std::vector<OpRecord>{};
}

// A command that ended well says so in one box; in it only a failed time
// read or setting may be said with it, and only when that is what was injected.
bool EndsWith(const RecordingSurface& ui, const std::string& last, const std::vector<Injection>& injections) {
  if (ui.Messages() != std::vector<std::string>{last}) return false;
  const std::vector<std::string> notes = ui.Notes();
  if (notes.empty()) return true;
  for (const auto& injection : injections) {
    const char* expected = injection.op == FileOp::Stat ? text::kGetTimeFailed : text::kSetTimeFailed;
    if (notes.size() == 1 && (injection.op == FileOp::Stat || injection.op == FileOp::SetTime) &&
        notes[0].rfind(expected, 0) == 0) {
      return true;
    }
  }
  return false;
}

// The messages that tell the user a command failed.
const std::set<std::string>& FailureMessages() {
  static const std::set<std::string> texts = {
      text::kOpenError,     text::kOpenForWriteError, text::kNotMatroska, text::kNoSegment,      text::kNotMeasured,
      text::kMaybeFailed,   text::kInfoMissing,       text::kInfoBad,     text::kInfoNotCreated, text::kInfoNotWritten,
      text::kGetTimeFailed, text::kSetTimeFailed,     text::kFileChanged};
  return texts;
}

bool Contains(const std::vector<std::string>& messages, const std::string& text) {
  return std::find(messages.begin(), messages.end(), text) != messages.end();
}

bool VideoWritten(const std::vector<OpRecord>& ops, const std::string& video) {
  for (const auto& r : ops)
    if (r.op == FileOp::Write && r.path == video) return true;
  return false;
}

struct Tally {
  uint64_t points = 0;
  uint64_t original = 0;
  uint64_t rewritten = 0;
  uint64_t mended = 0;     // neither, told, backup whole, and Restore gives the original back
  uint64_t crcUntrue = 0;  // as mended, but Restore leaves the Info CRC-32 not true
  std::vector<std::string> crcUntrueAfter;
  uint64_t temporaryLeft = 0;  // the temporary's own removal was faulted
  uint64_t other = 0;
};

class FaultInjection : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    source = std::string(VANTROLISCA_FIXTURES) + "/" + GetParam();
    original = ReadWholeFile(source);
    path = dir.Path(GetParam());
    infoPath = path + ".Vantrolisca";
    // The bytes a write may touch: the Duration payload and a CRC-32 of Info.
    const FileModel model = ModelOf(original);
    writable = {model.durationPos, model.durationPos + model.durationLength};
    if (model.infoCrc) crcAt = model.infoDataPos + 2;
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
  // Its body: the time it records is the one each Reset gave the video.
  std::optional<std::vector<uint8_t>> Info() const {
    if (!FileFound(infoPath)) return std::nullopt;
    return WithoutTime(ReadWholeFile(infoPath));
  }
  // Only the Duration payload and the Info CRC-32 differ from the original.
  bool OnlyWritableBytesDiffer(const std::vector<uint8_t>& now) const {
    if (now.size() != original.size()) return false;
    for (uint64_t at : DiffOffsets(original, now)) {
      const bool payload = at >= writable.first && at < writable.second;
      const bool crc = crcAt != 0 && at >= crcAt && at < crcAt + 4;
      if (!payload && !crc) return false;
    }
    return true;
  }
  // A video left neither original nor rewritten after two faults (the write
  // and then its own rollback failed) is acceptable only when the user was
  // told the write may have failed, nothing but the Duration and the CRC-32
  // differ, the backup is whole, and a Restore gives the original back, its
  // CRC-32 included: the Duration and the CRC-32 are one write, and Restore
  // makes a CRC-32 true for the old Duration in the same way.
  bool MendedByRestore(const std::vector<uint8_t>& now, const RecordingSurface& told,
                       const std::vector<uint8_t>& backup, Tally& tally, const std::vector<Injection>& injections) {
    const bool maybeFailed = Contains(told.Messages(), text::kMaybeFailed);
    const bool onlyWritable = OnlyWritableBytesDiffer(now);
    const bool whole = Info() == backup;
    RecordingSurface ui;
    ui.fileName = path;
    const bool restored = Quietly([&] { return RestoreFromWindow(ui); }).outcome == RestoreOutcome::Restored;
    const auto after = ReadWholeFile(path);
    bool crcOnly = restored && crcAt != 0 && after.size() == original.size();
    for (uint64_t at : DiffOffsets(original, after)) crcOnly = crcOnly && at >= crcAt && at < crcAt + 4;
    EXPECT_TRUE(maybeFailed) << testing::PrintToString(told.Messages());
    EXPECT_TRUE(onlyWritable) << "a byte outside the Duration and the CRC-32 changed";
    EXPECT_TRUE(whole) << "the backup is not whole";
    EXPECT_TRUE(restored && after == original) << "Restore does not give the original back";
    if (!(maybeFailed && onlyWritable && whole && restored)) return false;
    if (after == original) {
      ++tally.mended;
      return true;
    }
    if (!crcOnly) return false;
    ++tally.crcUntrue;
    tally.crcUntrueAfter.push_back(Describe(injections));
    return true;
  }
  // A command that did not end well told the user: that the write may have
  // failed once the video was written to, or else why it stopped.
  static void ExpectToldOfTheFailure(const RecordingSurface& ui, const std::vector<OpRecord>& ops,
                                     const std::string& video) {
    const auto messages = ui.Messages();
    ASSERT_FALSE(messages.empty()) << "a failure without a message";
    if (VideoWritten(ops, video)) {
      EXPECT_TRUE(Contains(messages, text::kMaybeFailed)) << testing::PrintToString(messages);
    } else {
      EXPECT_TRUE(FailureMessages().count(messages.back())) << messages.back();
    }
  }

  // One Run with these faults, checked; adds its outcome to the tally. Gives
  // the operations it made.
  std::vector<OpRecord> FaultedRun(const std::vector<Injection>& injections, const std::vector<uint8_t>& rewritten,
                                   const std::vector<uint8_t>& backup, Tally& tally) {
    SCOPED_TRACE(Describe(injections));
    Reset(original, nullptr);
    RecordingSurface ui;  // a failed head read empties the name box
    ui.fileName = path;
    RunReport report;
    std::vector<OpRecord> ops;
    {
      FaultsInstalled faults(injections);
      report = Quietly([&] { return RunFromWindow(ui); });
      EXPECT_TRUE(faults.AllFired()) << "not reached";
      ops = faults.Ops();
    }
    const auto now = ReadWholeFile(path);
    const VideoState state = StateOf(now, original, rewritten);
    const auto info = Info();
    ++tally.points;

    if (info) {
      EXPECT_EQ(*info, backup) << "the info file is not a whole record of the original bytes";
    }
    // A temporary stays only when its own removal was what failed.
    bool removalFaulted = false;
    for (const auto& r : ops)
      removalFaulted |= r.faulted && r.op == FileOp::Remove && RoleOf(r.path, path) == Role::Temporary;
    const auto temporaries = TemporaryNames();
    if (removalFaulted) {
      EXPECT_LE(temporaries.size(), 1u);
      tally.temporaryLeft += temporaries.size();
    } else {
      EXPECT_TRUE(temporaries.empty()) << "a partial info file was left behind";
    }
    if (state == VideoState::Rewritten) {
      EXPECT_TRUE(info.has_value()) << "rewritten without a backup";
    }
    if (report.outcome == RunOutcome::Rewritten || report.outcome == RunOutcome::Added) {
      EXPECT_EQ(state, VideoState::Rewritten) << "reported a rewrite that is not in the file";
      EXPECT_TRUE(EndsWith(ui, report.outcome == RunOutcome::Added ? text::kAdded : text::kRewritten, injections))
          << testing::PrintToString(ui.Messages());
    } else {
      ExpectToldOfTheFailure(ui, ops, path);
    }
    if (state == VideoState::Other && injections.size() == 2 && info &&
        MendedByRestore(now, ui, backup, tally, injections)) {
      return ops;
    }
    EXPECT_NE(state, VideoState::Other) << "the video is neither the original nor correctly rewritten";
    (state == VideoState::Original ? tally.original : state == VideoState::Rewritten ? tally.rewritten : tally.other)++;
    return ops;
  }

  // One Restore with these faults, from the rewritten video and its backup.
  std::vector<OpRecord> FaultedRestore(const std::vector<Injection>& injections, const std::vector<uint8_t>& rewritten,
                                       const std::vector<uint8_t>& backup, Tally& tally) {
    SCOPED_TRACE(Describe(injections));
    Reset(rewritten, &backup);
    RecordingSurface ui;
    ui.fileName = path;
    RestoreReport report;
    std::vector<OpRecord> ops;
    {
      FaultsInstalled faults(injections);
      report = Quietly([&] { return RestoreFromWindow(ui); });
      EXPECT_TRUE(faults.AllFired()) << "not reached";
      ops = faults.Ops();
    }
    // For Restore the rewritten video is the one it started from.
    const auto now = ReadWholeFile(path);
    const VideoState state = StateOf(now, original, rewritten);
    ++tally.points;

    EXPECT_EQ(Info(), backup) << "Restore changed the info file";
    EXPECT_TRUE(TemporaryNames().empty());
    if (report.outcome == RestoreOutcome::Restored) {
      EXPECT_EQ(state, VideoState::Original) << "reported a restore that is not in the file";
      EXPECT_TRUE(EndsWith(ui, text::kRestored, injections)) << testing::PrintToString(ui.Messages());
    } else {
      ExpectToldOfTheFailure(ui, ops, path);
    }
    if (state == VideoState::Other && injections.size() == 2 && MendedByRestore(now, ui, backup, tally, injections)) {
      return ops;
    }
    EXPECT_NE(state, VideoState::Other) << "the video is neither restored nor as it was";
    (state == VideoState::Original ? tally.original : state == VideoState::Rewritten ? tally.rewritten : tally.other)++;
    return ops;
  }

  // A clean command: its operations, and how many of each kind.
  template <class Command>
  std::vector<OpRecord> Clean(Command&& command, std::array<uint64_t, kOps.size()>& counts) {
    FaultsInstalled none({});
    command();
    counts = gOpLog.counts;
    return none.Ops();
  }

  // Second faults: every operation of the recovery each first fault led to,
  // failing, and reads and writes also short. Under the sanitizers every
  // stride-th of them.
  template <class Faulted>
  void SecondPass(const std::vector<OpRecord>& clean, const std::array<uint64_t, kOps.size()>& counts,
                  Faulted&& faulted, Tally& first, Tally& second) {
    uint64_t seen = 0;
    for (const Injection& injection : InjectionPoints(counts)) {
      if (::testing::Test::HasFailure()) return;  // one broken path is enough to read
      const auto ops = faulted(std::vector<Injection>{injection}, first);
      for (const OpRecord& r : RecoveryOps(clean, ops, path)) {
        for (FaultAction action : {FaultAction::Fail, FaultAction::Short}) {
          if (action == FaultAction::Short && r.op != FileOp::Read && r.op != FileOp::Write) continue;
          if (seen++ % VANTROLISCA_SWEEP_STRIDE != 0) continue;
          faulted(std::vector<Injection>{injection, {r.op, r.nth, action}}, second);
        }
      }
    }
  }

  ScratchDir dir;
  std::string source, path, infoPath;
  std::vector<uint8_t> original;
  std::pair<uint64_t, uint64_t> writable;
  uint64_t crcAt = 0;
};

void Report(const std::string& what, const Tally& t, const char* originalIs, const char* rewrittenIs) {
  std::cerr << "[ faults ] " << what << ": " << t.points << " injection points, " << t.original << " " << originalIs
            << ", " << t.rewritten << " " << rewrittenIs << ", " << t.mended
            << " neither but told and mended by Restore, " << t.crcUntrue
            << " told, Duration mended by Restore, Info CRC-32 left not true, " << t.temporaryLeft
            << " temporaries left by a failed removal, " << t.other << " neither\n";
  for (const auto& after : t.crcUntrueAfter)
    std::cerr << "[ faults ]   Info CRC-32 left not true after " << after << "\n";
}

TEST_P(FaultInjection, EveryFaultInARunLeavesTheVideoWholeAndTheBackupValid) {
  // A clean run: what it writes, and how many operations of each kind it makes.
  Reset(original, nullptr);
  RecordingSurface ui;
  ui.fileName = path;
  std::array<uint64_t, kOps.size()> counts{};
  RunOutcome outcome{};
  Clean([&] { outcome = Quietly([&] { return RunFromWindow(ui); }).outcome; }, counts);
  ASSERT_TRUE(outcome == RunOutcome::Rewritten || outcome == RunOutcome::Added);
  const auto rewritten = ReadWholeFile(path);
  const auto backup = Info();
  ASSERT_TRUE(backup.has_value());
  ASSERT_NE(rewritten, original);

  Tally tally;
  for (const Injection& injection : InjectionPoints(counts)) FaultedRun({injection}, rewritten, *backup, tally);
  Report("Run on " + GetParam(), tally, "left the video unchanged", "correctly rewritten");
}

TEST_P(FaultInjection, EveryFaultInARestoreLeavesTheVideoWholeAndTheBackupAlone) {
  RecordingSurface ui;
  ui.fileName = path;
  Reset(original, nullptr);
  const RunOutcome first = Quietly([&] { return RunFromWindow(ui); }).outcome;
  ASSERT_TRUE(first == RunOutcome::Rewritten || first == RunOutcome::Added);
  const auto rewritten = ReadWholeFile(path);
  const auto backup = Info();
  ASSERT_TRUE(backup.has_value());

  std::array<uint64_t, kOps.size()> counts{};
  RestoreOutcome outcome{};
  Clean([&] { outcome = Quietly([&] { return RestoreFromWindow(ui); }).outcome; }, counts);
  ASSERT_EQ(outcome, RestoreOutcome::Restored);
  ASSERT_EQ(ReadWholeFile(path), original);

  Tally tally;
  for (const Injection& injection : InjectionPoints(counts)) FaultedRestore({injection}, rewritten, *backup, tally);
  Report("Restore on " + GetParam(), tally, "restored", "left as it was");
}

TEST_P(FaultInjection, ASecondFaultInTheRecoveryOfARunStillLeavesNoMix) {
  Reset(original, nullptr);
  RecordingSurface ui;
  ui.fileName = path;
  std::array<uint64_t, kOps.size()> counts{};
  RunOutcome outcome{};
  const auto clean = Clean([&] { outcome = Quietly([&] { return RunFromWindow(ui); }).outcome; }, counts);
  ASSERT_TRUE(outcome == RunOutcome::Rewritten || outcome == RunOutcome::Added);
  const auto rewritten = ReadWholeFile(path);
  const auto backup = Info();
  ASSERT_TRUE(backup.has_value());

  Tally first, second;
  SecondPass(
      clean, counts,
      [&](const std::vector<Injection>& faults, Tally& tally) { return FaultedRun(faults, rewritten, *backup, tally); },
      first, second);
  Report("Run on " + GetParam() + ", second faults", second, "left the video unchanged", "correctly rewritten");
}

TEST_P(FaultInjection, ASecondFaultInTheRecoveryOfARestoreStillLeavesNoMix) {
  Reset(original, nullptr);
  RecordingSurface ui;
  ui.fileName = path;
  const RunOutcome done = Quietly([&] { return RunFromWindow(ui); }).outcome;
  ASSERT_TRUE(done == RunOutcome::Rewritten || done == RunOutcome::Added);
  const auto rewritten = ReadWholeFile(path);
  const auto backup = Info();
  ASSERT_TRUE(backup.has_value());
  std::array<uint64_t, kOps.size()> counts{};
  RestoreOutcome outcome{};
  const auto clean = Clean([&] { outcome = Quietly([&] { return RestoreFromWindow(ui); }).outcome; }, counts);
  ASSERT_EQ(outcome, RestoreOutcome::Restored);
  ASSERT_EQ(ReadWholeFile(path), original);

  Tally first, second;
  SecondPass(
      clean, counts,
      [&](const std::vector<Injection>& faults, Tally& tally) {
        return FaultedRestore(faults, rewritten, *backup, tally);
      },
      first, second);
  Report("Restore on " + GetParam() + ", second faults", second, "restored", "left as it was");
}

// A write that says every byte was written while one landed changed, at each
// write a clean command makes. Into the video (payload bytes, CRC-32, a whole
// region): the read-back sees it, the bytes from before are put back, the
// command says it may have failed, and the backup stays whole; Run from the
// original, Restore from the rewritten video; both kinds of write. Into the
// backup: read back before it is named, so no backup and nothing written.
TEST_P(FaultInjection, AWriteThatLandsOtherBytesIsReadBackAndUndone) {
  Reset(original, nullptr);
  RecordingSurface ui;
  ui.fileName = path;
  std::array<uint64_t, kOps.size()> counts{};
  const auto runOps = Clean([&] { Quietly([&] { return RunFromWindow(ui); }); }, counts);
  const auto rewritten = ReadWholeFile(path);
  const auto backup = Info();
  ASSERT_TRUE(backup.has_value());
  ASSERT_NE(rewritten, original);
  const auto restoreOps = Clean([&] { Quietly([&] { return RestoreFromWindow(ui); }); }, counts);
  ASSERT_EQ(ReadWholeFile(path), original);

  struct Row {
    const char* command;
    const std::vector<OpRecord>& clean;
    const std::vector<uint8_t>& before;
    bool restore;
  };
  for (const Row& row : {Row{"Run", runOps, original, false}, Row{"Restore", restoreOps, rewritten, true}}) {
    uint64_t points = 0;
    for (const OpRecord& write : row.clean) {
      if (write.op != FileOp::Write || RoleOf(write.path, path) != Role::Video) continue;
      const Injection corrupt{FileOp::Write, write.nth, FaultAction::Corrupt};
      SCOPED_TRACE(std::string(row.command) + ", write #" + std::to_string(write.nth) + " lands changed");
      Reset(row.before, row.restore ? &*backup : nullptr);
      RecordingSurface faulted;
      faulted.fileName = path;
      bool incomplete = false, written = true;
      {
        FaultsInstalled faults({corrupt});
        if (row.restore) {
          const RestoreReport r = Quietly([&] { return RestoreFromWindow(faulted); });
          incomplete = r.outcome == RestoreOutcome::RestoreIncomplete;
          written = r.written;
        } else {
          const RunReport r = Quietly([&] { return RunFromWindow(faulted); });
          incomplete = r.outcome == RunOutcome::RewriteIncomplete;
          written = r.written;
        }
        EXPECT_TRUE(faults.AllFired());
      }
      ++points;
      EXPECT_TRUE(incomplete) << "a changed write was reported as done";
      EXPECT_FALSE(written) << "the video is reported changed after the rollback";
      EXPECT_TRUE(ReadWholeFile(path) == row.before) << "the bytes from before are not back";
      EXPECT_EQ(faulted.Messages().back(), text::kMaybeFailed);
      EXPECT_EQ(Info(), backup) << "the backup is not whole";
      EXPECT_TRUE(TemporaryNames().empty());
    }
    EXPECT_GT(points, 0u) << row.command << " made no write into the video";
    std::cerr << "[ faults ] " << row.command << " on " << GetParam() << ": " << points
              << " writes landing changed, each caught and undone\n";
  }
  for (const OpRecord& write : runOps) {
    if (write.op != FileOp::Write || RoleOf(write.path, path) != Role::Temporary) continue;
    SCOPED_TRACE("the backup's write #" + std::to_string(write.nth) + " lands changed");
    Reset(original, nullptr);
    RecordingSurface faulted;
    faulted.fileName = path;
    RunReport report;
    {
      FaultsInstalled faults({{FileOp::Write, write.nth, FaultAction::Corrupt}});
      report = Quietly([&] { return RunFromWindow(faulted); });
      EXPECT_TRUE(faults.AllFired());
    }
    EXPECT_EQ(report.outcome, RunOutcome::BackupFailed);
    EXPECT_EQ(faulted.Messages(), std::vector<std::string>{text::kInfoNotWritten});
    // The read-back found other bytes: the reason is said, not left empty.
    EXPECT_EQ(report.reason, std::strerror(EIO));
    EXPECT_TRUE(ReadWholeFile(path) == original);
    EXPECT_FALSE(Info().has_value());
    EXPECT_TRUE(TemporaryNames().empty());
  }
}

// A file time that cannot be read or set back, or that the file system takes
// and does not keep (exfat-fuse ignores a change of the time alone; the time
// is read back), is said in the end's box with its reason, by Run and by
// Restore alike; the write itself stands.
TEST_P(FaultInjection, ATimeNotReadOrNotSetBackIsSaid) {
  Reset(original, nullptr);
  RecordingSurface ui;
  ui.fileName = path;
  const char* const done =
      Quietly([&] { return RunFromWindow(ui); }).outcome == RunOutcome::Added ? text::kAdded : text::kRewritten;
  const auto rewritten = ReadWholeFile(path);
  const auto backup = Info();
  ASSERT_TRUE(backup.has_value());
  const std::string failed = std::strerror(EIO);
  const std::string dropped = "the file system kept another time (";
  struct Row {
    const char* what;
    bool restore;
    FileOp op;
    FaultAction action;
    const char* end;
    const char* note;           // said in the end's box (nullptr: nothing)
    const std::string* reason;  // how the note's reason begins
  };
  const Row rows[] = {
      // Run reads the time before it measures: a failure is only logged, and
      // no time is set back then.
      {"Run, time not read", false, FileOp::Stat, FaultAction::Fail, done, nullptr, nullptr},
      {"Run, time not set back", false, FileOp::SetTime, FaultAction::Fail, done, text::kSetTimeFailed, &failed},
      {"Run, time dropped", false, FileOp::SetTime, FaultAction::Unsupported, done, text::kSetTimeFailed, &dropped},
      {"Restore, time not read", true, FileOp::Stat, FaultAction::Fail, text::kRestored, text::kGetTimeFailed, &failed},
      {"Restore, time not set back", true, FileOp::SetTime, FaultAction::Fail, text::kRestored, text::kSetTimeFailed,
       &failed},
      {"Restore, time dropped", true, FileOp::SetTime, FaultAction::Unsupported, text::kRestored, text::kSetTimeFailed,
       &dropped},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Reset(row.restore ? rewritten : original, row.restore ? &*backup : nullptr);
    // Far from the time of the write: one within a FAT grain of it counts as kept.
    AgeFile(path);
    RecordingSurface faulted;
    faulted.fileName = path;
    // The same as facts, for a front end that words them itself.
    bool notRead = false, notSetBack = false;
    {
      FaultsInstalled faults({{row.op, 1, row.action}});
      if (row.restore) {
        const RestoreReport r = Quietly([&] { return RestoreFromWindow(faulted); });
        notRead = r.timeNotRead;
        notSetBack = r.timeNotSetBack;
      } else {
        notSetBack = Quietly([&] { return RunFromWindow(faulted); }).timeNotSetBack;
      }
      EXPECT_TRUE(faults.AllFired());
    }
    // One box: the end's message, the time's failure and its reason in it.
    EXPECT_EQ(faulted.Messages(), std::vector<std::string>{row.end});
    if (row.note) {
      ASSERT_EQ(faulted.Notes().size(), 1u);
      EXPECT_EQ(faulted.Notes()[0].rfind(std::string(row.note) + ": " + *row.reason, 0), 0u) << faulted.Notes()[0];
    } else {
      EXPECT_TRUE(faulted.Notes().empty());
    }
    EXPECT_EQ(notRead, row.note == text::kGetTimeFailed);
    EXPECT_EQ(notSetBack, row.note == text::kSetTimeFailed);
    EXPECT_TRUE(ReadWholeFile(path) == (row.restore ? original : rewritten));
    if (row.op == FileOp::Stat && !row.restore) {
      EXPECT_TRUE(faulted.Logged(text::kLogTimeReadFailed));
    }
  }
}

// Every fixture that a Run writes: Durations of 4 and 8 bytes rewritten, with
// and without an Info CRC-32, SimpleBlocks and BlockGroups, unknown-size
// Clusters; and Durations added in every kind of room.
std::vector<std::string> Repairable() {
  std::vector<std::string> out;
  for (const auto& r : LoadFixtureRows())
    if (r.Writable()) out.push_back(r.file);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FaultInjection, ::testing::ValuesIn(Repairable()),
                         [](const auto& p) { return FixtureTestName(p.param); });

}  // namespace
