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
#include <cstring>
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
      // The backup would go to the state folder, but nobody's home cannot take it.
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
    // Nobody cannot see who writes root's file: a video written just now
    // would be taken for a recording at work.
    AgeFile(path);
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

// A writable video in a folder that takes no new file: its backup goes to the
// state folder, said in the log and in the box with its path; Restore finds it
// there, and again after the video moved, by its binding.
TEST(Permissions, AReadOnlyFolderKeepsTheBackupInTheStateFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run commands as another user";
  const auto original = ReadWholeFile(FixturePath(kFixture));
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string folder = dir.Path("ro"), state = dir.Path("state"), moved = dir.Path("moved");
  for (const std::string& d : {folder, state, moved}) ::mkdir(d.c_str(), 0755);
  ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
  ::chmod(moved.c_str(), 0777);
  const std::string path = folder + "/v.mkv";
  WriteFile(path, original);
  ::chmod(path.c_str(), 0666);
  ::chmod(folder.c_str(), 0555);
  const std::string backups = state + "/Vantrolisca/backups/";
  // Each command as nobody, its state folder in `state`; the video dated back
  // first, as nobody cannot see root's writers and the write left a time of now.
  const auto asNobody = [&](const std::string& video, bool restore, bool made = true) {
    AgeFile(video);
    return AsNobody([&] {
      ::setenv("HOME", state.c_str(), 1);
      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
      RecordingSurface ui;
      ui.fileName = video;
      if (restore) return Quietly([&] { return RestoreFromWindow(ui); }).outcome == RestoreOutcome::Restored ? 0 : 1;
      const RunReport run = Quietly([&] { return RunFromWindow(ui); });
      const std::string said = std::string(text::kLogInfoReadOnlyFolder) + ": " + run.backupPath;
      if (run.outcome != RunOutcome::Rewritten || run.backupMade != made || run.backupPath.rfind(backups, 0) != 0)
        return 2;
      // Why it goes there is said where it is made; where it lies, each time.
      if (ui.Logged(text::kLogInfoReadOnlyFolder) != made ||
          !ui.Logged(std::string(text::kLogInfoPlace) + ": " + run.backupPath))
        return 3;
      const std::vector<std::string> notes = ui.Notes();
      return std::find(notes.begin(), notes.end(), said) != notes.end() ? 0 : 4;
    });
  };
  EXPECT_EQ(asNobody(path, false), 0);
  const auto fixed = ReadWholeFile(path);
  EXPECT_NE(fixed, original);
  EXPECT_FALSE(FileFound(path + ".Vantrolisca"));
  EXPECT_EQ(asNobody(path, true), 0);
  EXPECT_EQ(ReadWholeFile(path), original);
  // Fixed again (the backup kept), then moved: found by its binding.
  EXPECT_EQ(asNobody(path, false, false), 0) << "a second fix keeps the first backup";
  EXPECT_EQ(ReadWholeFile(path), fixed);
  ::chmod(folder.c_str(), 0755);
  ASSERT_EQ(::rename(path.c_str(), (moved + "/w.mkv").c_str()), 0);
  EXPECT_EQ(asNobody(moved + "/w.mkv", true), 0);
  EXPECT_EQ(ReadWholeFile(moved + "/w.mkv"), original);
}

// A video the user may write but does not own: its time cannot be set
// (EPERM). The write stands, and its one box says the time was not kept, and
// why; Restore says the same.
TEST(Permissions, AnotherUsersVideoKeepsNoTimeAndSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run commands as another user";
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string path = dir.Path("v.mkv");
  WriteFile(path, ReadWholeFile(FixturePath(kFixture)));
  ::chmod(path.c_str(), 0666);
  AgeFile(path);  // nobody cannot see root's writers: no write of now
  const std::string said = std::string(text::kSetTimeFailed) + ": " + std::strerror(EPERM);
  const int fixed = AsNobody([&] {
    RecordingSurface ui;
    ui.fileName = path;
    const RunReport run = Quietly([&] { return RunFromWindow(ui); });
    return static_cast<int>(
        run.outcome != RunOutcome::Rewritten || !run.timeNotSetBack || run.timeReason != std::strerror(EPERM) ||
        ui.Messages() != std::vector<std::string>{text::kRewritten} || ui.Notes() != std::vector{said});
  });
  EXPECT_EQ(fixed, 0);
  // The fix's write left the time of now: a recording at work, to one who
  // cannot see the writers, for the next seconds.
  AgeFile(path);
  const int restored = AsNobody([&] {
    RecordingSurface ui;
    ui.fileName = path;
    const RestoreReport restore = Quietly([&] { return RestoreFromWindow(ui); });
    return static_cast<int>(restore.outcome != RestoreOutcome::Restored || !restore.timeNotSetBack ||
                            ui.Messages() != std::vector<std::string>{text::kRestored} ||
                            ui.Notes() != std::vector{said});
  });
  EXPECT_EQ(restored, 0);
  EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(FixturePath(kFixture)));
}

// Something else changes Info between the write and its read-back (outside
// the bytes written: the Duration's own ID): the read-back of Info finds no
// Duration of the new value where it was meant, the write is undone and said.
namespace changed_behind {
std::string video;
uint64_t at = 0;
bool wrote = false, done = false;
void Observe(FileOp op, const std::string& path) {
  if (path != video || done) return;
  if (op == FileOp::Write) wrote = true;
  if (op != FileOp::Read || !wrote) return;
  done = true;
  const int fd = ::open(video.c_str(), O_WRONLY | O_CLOEXEC);
  const uint8_t other = 0x80;  // 0x4480: no Duration, an element nobody knows
  EXPECT_EQ(::pwrite(fd, &other, 1, static_cast<off_t>(at)), 1);
  ::close(fd);
}
}  // namespace changed_behind

TEST(ReadBack, AChangeOfInfoAfterTheWriteIsCaughtAndUndone) {
  FixtureRow row;
  for (const FixtureRow& r : LoadFixtureRows())
    if (r.file == "mkvmerge_cut_blockdata.mkv") row = r;  // no CRC-32 to tell
  ASSERT_EQ(row.durationLength, 4u);
  ScratchDir dir;
  changed_behind::video = dir.Path("v.mkv");
  changed_behind::at = row.durationPos - 2;  // the second byte of the ID 0x4489
  const auto original = ReadWholeFile(row.Path());
  ASSERT_EQ(original[changed_behind::at], 0x89);
  WriteFile(changed_behind::video, original);
  RecordingSurface ui;
  ui.fileName = changed_behind::video;
  SetFileOpObserver(changed_behind::Observe);
  const RunReport report = Quietly([&] { return RunFromWindow(ui); });
  SetFileOpObserver(nullptr);
  ASSERT_TRUE(changed_behind::done) << "no read after the write";
  EXPECT_EQ(report.outcome, RunOutcome::RewriteIncomplete);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{text::kMaybeFailed});
  // The Duration's bytes are put back; only the byte changed behind us differs.
  std::vector<uint8_t> expected = original;
  expected[changed_behind::at] = 0x80;
  EXPECT_EQ(ReadWholeFile(changed_behind::video), expected);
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

// exFAT through exfat-fuse: it ignores a change of the modification time
// alone, and keeps a time to the second. The time set back is read back, set
// again with the access time as it stands, and within the grain counts as
// kept, nothing said of it. In a child with a mount namespace of its own, the
// image on a loop device; 77: none to be had here.
TEST(FileSystems, ExfatKeepsTheTimeToItsGrain) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  ASSERT_EQ(std::system("command -v mkfs.exfat mount.exfat-fuse losetup >/dev/null 2>&1"), 0)
      << "exfatprogs and exfat-fuse are in scripts/install-deps.sh";
  const auto original = ReadWholeFile(FixturePath(kFixture));
  ScratchDir dir;
  const std::string image = dir.Path("exfat.img"), mnt = dir.Path("mnt");
  ::mkdir(mnt.c_str(), 0755);
  ASSERT_EQ(std::system(("truncate -s 8M '" + image + "' && mkfs.exfat '" + image + "' >/dev/null").c_str()), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string device = dir.Path("device");
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        std::system(("losetup -f --show '" + image + "' >'" + device + "' 2>/dev/null").c_str()) != 0) {
      ::_exit(77);
    }
    std::string loop;
    std::getline(std::ifstream(device), loop);
    // Mounted again after each change by hand: exfat-fuse writes a node's
    // time when it lets the file go, after close() has returned, and a time
    // set just after a copy could be lost to it.
    const auto remount = [&] {
      (void)::umount2(mnt.c_str(), 0);
      return std::system(("mount.exfat-fuse '" + loop + "' '" + mnt + "' >/dev/null 2>&1").c_str()) == 0;
    };
    if (!remount()) {
      EXPECT_EQ(std::system(("losetup -d '" + loop + "'").c_str()), 0);
      ::_exit(77);
    }
    const std::string path = mnt + "/v.mkv";
    WriteFile(path, original);
    const timespec recorded{1600000000, 123456789};
    EXPECT_TRUE(remount());
    const timespec both[2] = {recorded, recorded};  // the time alone would be ignored
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), both, 0), 0);
    EXPECT_TRUE(remount());
    EXPECT_EQ(MTime(path).tv_sec, recorded.tv_sec) << "the time was not set for the test";
    RecordingSurface ui;
    ui.fileName = path;
    const RunReport run = Quietly([&] { return RunFromWindow(ui); });
    EXPECT_EQ(run.outcome, RunOutcome::Rewritten) << run.reason;
    EXPECT_FALSE(run.timeNotSetBack) << run.timeReason;
    EXPECT_TRUE(ui.Notes().empty());
    EXPECT_EQ(MTime(path).tv_sec, recorded.tv_sec);
    ui.events.clear();
    const RestoreReport restore = Quietly([&] { return RestoreFromWindow(ui); });
    EXPECT_EQ(restore.outcome, RestoreOutcome::Restored);
    EXPECT_FALSE(restore.timeNotSetBack) << restore.timeReason;
    EXPECT_EQ(ReadWholeFile(path), original);
    EXPECT_EQ(MTime(path).tv_sec, recorded.tv_sec);
    // And it stays once exfat-fuse has let the file go.
    EXPECT_TRUE(remount());
    EXPECT_EQ(MTime(path).tv_sec, recorded.tv_sec);
    ::umount2(mnt.c_str(), MNT_DETACH);
    EXPECT_EQ(std::system(("losetup -d '" + loop + "'").c_str()), 0);
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no loop device or FUSE mount here";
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
