// What the surroundings can do to a run: permissions, a full disk, a video that
// changes while it is measured, and reads that fail part-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/window_commands.h"
#include "fileio/filerec.h"
#include "repair/commands.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/backup_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_surface.h"

namespace {

const std::string kFixture = "ffmpeg_mkv_cut_blockdata.mkv";  // Info CRC-32, 8-byte Duration

std::string FixturePath(const std::string& name) { return std::string(VANTROLISCA_FIXTURES) + "/" + name; }

// The video after a clean run, and its backup, made once in a scratch folder.
struct Repaired {
  std::vector<uint8_t> video, info;
};
Repaired RepairedCopy(const std::vector<uint8_t>& original) {
  ScratchDir dir;
  const std::string path = dir.Path("v.mkv");
  WriteFile(path, original);
  RecordingSurface ui;
  ui.fileName = path;
  EXPECT_EQ(Quietly([&] { return RunFromWindow(ui); }).outcome, RunOutcome::Rewritten);
  return {ReadWholeFile(path), ReadWholeFile(path + ".Vantrolisca")};
}

// Outcome and whether a message was shown, packed in an exit code.
int Pack(int outcome, const RecordingSurface& ui) { return outcome * 2 + (ui.Messages().empty() ? 0 : 1); }

TEST(Permissions, ReadOnlyVideoOrFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run commands as another user";
  const auto original = ReadWholeFile(FixturePath(kFixture));
  const Repaired repaired = RepairedCopy(original);
  struct Case {
    const char* name;
    bool restore;  // else Run
    bool notWrite;
    mode_t videoMode, folderMode;
    bool withBackup;  // the video starts repaired, its backup beside it
    int outcome;
    bool restored;  // the video ends as the original (else as it started)
  };
  const Case cases[] = {
      {"Run, read-only video", false, false, 0444, 0777, false, static_cast<int>(RunOutcome::OpenForWriteFailed),
       false},
      {"Run, read-only folder", false, false, 0666, 0555, false, static_cast<int>(RunOutcome::BackupFailed), false},
      {"check-only Run, both read-only", false, true, 0444, 0555, false, static_cast<int>(RunOutcome::Checked), false},
      {"Restore, read-only video", true, false, 0444, 0777, true, static_cast<int>(RestoreOutcome::OpenForWriteFailed),
       false},
      {"Restore, read-only folder", true, false, 0666, 0555, true, static_cast<int>(RestoreOutcome::Restored), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Path("v.mkv");
    const auto& start = c.withBackup ? repaired.video : original;
    WriteFile(path, start);
    if (c.withBackup) WriteFile(path + ".Vantrolisca", repaired.info);
    ::chmod(path.c_str(), c.videoMode);
    ::chmod(dir.path().c_str(), c.folderMode);
    const int code = AsNobody([&] {
      RecordingSurface ui;
      ui.fileName = path;
      ui.notWrite = c.notWrite;
      const int outcome = c.restore ? static_cast<int>(Quietly([&] { return RestoreFromWindow(ui); }).outcome)
                                    : static_cast<int>(Quietly([&] { return RunFromWindow(ui); }).outcome);
      return Pack(outcome, ui);
    });
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(code / 2, c.outcome);
    // Every end has a message box, a check's verdict too.
    EXPECT_EQ(code % 2, 1);
    EXPECT_EQ(ReadWholeFile(path), c.restored ? original : start);
    EXPECT_EQ(FileFound(path + ".Vantrolisca"), c.withBackup);
    if (c.withBackup) {
      EXPECT_EQ(ReadWholeFile(path + ".Vantrolisca"), repaired.info);
    }
  }
}

// In a child with a mount namespace of its own: a small tmpfs that is full
// when the info file is written. 77: no way to mount here.
TEST(DiskFull, NoBackupNoWrite) {
  const auto original = ReadWholeFile(FixturePath(kFixture));
  ScratchDir dir;
  const std::string mnt = dir.Path("small");
  ::mkdir(mnt.c_str(), 0755);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
      ::_exit(77);
    }
    const std::string path = mnt + "/v.mkv";
    const std::string filler = mnt + "/filler";
    const auto fill = [&] {
      const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const std::vector<uint8_t> chunk(4096, 0);
      while (::write(fd, chunk.data(), chunk.size()) > 0) {
      }
      const bool full = errno == ENOSPC;
      ::close(fd);
      return full;
    };
    WriteFile(path, original);
    EXPECT_TRUE(fill());
    RecordingSurface ui;
    ui.fileName = path;
    EXPECT_EQ(Quietly([&] { return RunFromWindow(ui); }).outcome, RunOutcome::BackupFailed);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"情報ファイルへお書き込みができませんでした"});
    EXPECT_EQ(ReadWholeFile(path), original);
    // No backup and no temporary of one: the folder holds what it held.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(mnt)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "v.mkv"}));

    // With room again the run goes through; a Restore on a full disk needs no room.
    ::unlink(filler.c_str());
    ui.events.clear();
    EXPECT_EQ(Quietly([&] { return RunFromWindow(ui); }).outcome, RunOutcome::Rewritten);
    EXPECT_EQ(BackupBody(ReadWholeFile(path + ".Vantrolisca")).size(), 32u);
    EXPECT_TRUE(fill());
    EXPECT_EQ(Quietly([&] { return RestoreFromWindow(ui); }).outcome, RestoreOutcome::Restored);
    EXPECT_EQ(ReadWholeFile(path), original);
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount a tmpfs here; the fault seam covers a failed write";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's failures above";
}

// The video changes at the last moment the window gets during the measurement,
// after every byte the measurement reads has been read.
TEST(ChangedDuringRun, NothingIsWrittenOverAChangedVideo) {
  const auto original = ReadWholeFile(FixturePath(kFixture));
  int lastCall = 0;
  {
    ScratchDir dir;
    RecordingSurface ui;
    ui.fileName = dir.Path("v.mkv");
    ui.notWrite = true;
    WriteFile(ui.fileName, original);
    ASSERT_EQ(Quietly([&] { return RunFromWindow(ui); }).outcome, RunOutcome::Checked);
    lastCall = ui.processMessagesCalls;
  }
  const auto other = ReadWholeFile(FixturePath("gst_cut_blockdata.mkv"));
  // Another write over the Duration. The kernel stamps file times from a
  // clock that ticks every few milliseconds: a write within one tick leaves
  // the time as it was, which `sameTime` plays by setting it back.
  const auto overwriteDuration = [](const std::string& p, bool sameTime) {
    const int fd = ::open(p.c_str(), O_WRONLY);
    struct stat before {};
    ASSERT_EQ(::fstat(fd, &before), 0);
    const uint8_t b[8] = {0x40, 0x00, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(::pwrite(fd, b, 8, 248), 8);
    if (sameTime) {
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::futimens(fd, times), 0);
    }
    ::close(fd);
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
  };
  const Case cases[] = {
      {"grows", [](const std::string& p) { std::ofstream(p, std::ios::app) << "a recorder still writing"; }},
      {"shrinks",
       [&](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(original.size() - 300)), 0); }},
      {"Duration bytes change, same size", [&](const std::string& p) { overwriteDuration(p, false); }},
      {"Duration bytes change, same size and time", [&](const std::string& p) { overwriteDuration(p, true); }},
      // Only the file's identity shows these: a recorder at work rewrites
      // what the measurement already read, or its writes leave the time moved.
      {"a byte far from the Duration changes, same size",
       [&](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY);
         const uint8_t b = static_cast<uint8_t>(original.back() ^ 0xFF);
         ASSERT_EQ(::pwrite(fd, &b, 1, static_cast<off_t>(original.size() - 1)), 1);
         ::close(fd);
       }},
      {"its time moves, not a byte",
       [](const std::string& p) { ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0); }},
      {"replaced by another video",
       [&](const std::string& p) {
         WriteFile(p + ".new", other);
         ::rename((p + ".new").c_str(), p.c_str());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Path("v.mkv");
    WriteFile(path, original);
    // A recording's time from long ago: a kernel that stamps times by a coarse
    // tick would give the change below the copy's own time on a fast machine.
    SetMTime(path, {1357603503, 0});
    RecordingSurface ui;
    ui.fileName = path;
    bool changed = false;
    std::vector<uint8_t> afterChange;
    ui.onProcessMessages = [&] {
      if (changed || ui.processMessagesCalls != lastCall) return;
      changed = true;
      c.change(path);
      afterChange = ReadWholeFile(path);
    };
    const RunReport r = Quietly([&] { return RunFromWindow(ui); });
    ASSERT_TRUE(changed);
    EXPECT_NE(r.outcome, RunOutcome::Rewritten);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(ReadWholeFile(path), afterChange) << "written over the changed video";
    EXPECT_FALSE(FileFound(path + ".Vantrolisca"));
    EXPECT_FALSE(ui.Messages().empty());
  }
}

// A read that fails part-way is not the end of the file.
TEST(ReadFailures, AreToldApartFromTheEndOfTheFile) {
  ScratchDir dir;
  const std::string path = dir.Path("f");
  WriteFile(path, std::vector<uint8_t>(100, 7));
  FileRec rec;
  ASSERT_TRUE(OpenFileRec(&rec, path, GENERIC_READ));
  uint8_t buf[16];
  EXPECT_EQ(ReadFileRecAt(&rec, 90, buf, 16), 10u);  // the end of the file
  EXPECT_EQ(ReadFileRecAt(&rec, 100, buf, 16), 0u);
  EXPECT_FALSE(rec.readFailed);
  static FaultAction action;
  SetFileFaultHook([](FileOp op) { return op == FileOp::Read ? action : FaultAction::None; });
  for (FaultAction a : {FaultAction::Short, FaultAction::Fail}) {
    action = a;
    EXPECT_LT(ReadFileRecAt(&rec, 0, buf, 16), 16u);
    EXPECT_TRUE(rec.readFailed);
    EXPECT_TRUE(CloseFileRec(&rec));
    SetFileFaultHook(nullptr);
    ASSERT_TRUE(OpenFileRec(&rec, path, GENERIC_READ));
    EXPECT_FALSE(rec.readFailed) << "a new open starts clean";
    SetFileFaultHook([](FileOp op) { return op == FileOp::Read ? action : FaultAction::None; });
  }
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(CloseFileRec(&rec));
}

}  // namespace
