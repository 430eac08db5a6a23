// Other processes at the same video: a writer still at work on it (a shell
// holding it open for appending, a real ffmpeg recording), a process that only
// reads it, processes we may not look into, and a second command that wants
// the same video while the first holds its lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "app/window_commands.h"
#include "fileio/command_lock.h"
#include "fileio/file_identity.h"
#include "fileio/filerec.h"
#include "fileio/other_writers.h"
#include "port/texts.h"
#include "repair/binding.h"
#include "repair/commands.h"
#include "repair/info_file.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/file_checks.h"
#include "tests/support/recording_surface.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child process running `argv`, its standard output on a pipe we read;
// killed and reaped when this goes.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  // The first line the child prints ("" when it ends first).
  std::string Line() {
    std::string line;
    char c = 0;
    while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Waits (at most 10 s) until the child runs under this name: it has become
  // the program it execs last.
  bool Becomes(const std::string& name) const {
    const auto until = Clock::now() + 10s;
    for (;;) {
      std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
      std::string now;
      std::getline(comm, now);
      if (now == name) return true;
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A shell that opens `path` on descriptor 3 with `redirection` ("3>>", "3<",
// "3<>"), says so, and becomes `sleep` holding it (Started waits for both).
std::vector<std::string> Holder(const std::string& redirection, const std::string& path) {
  return {"sh", "-c", "exec " + redirection + "\"$0\" && echo open && exec sleep 60", path};
}

bool Started(Child& holder) { return holder.Line() == "open" && holder.Becomes("sleep"); }

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool Lists(const WriterSearch& s, pid_t pid, const std::string& name) {
  for (const auto& w : s.writers)
    if (w.pid == pid && w.name == name) return true;
  return false;
}

struct HolderCase {
  const char* what;
  const char* redirection;
  bool writer;
};

TEST(OtherWriters, OnlyProcessesThatOpenedItForWritingAreNamed) {
  ScratchDir dir;
  const std::string path = dir.Path("v.mkv");
  WriteFile(path, std::vector<uint8_t>(64, 1));
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);  // our own write access never counts
  ASSERT_GE(fd, 0);
  // Some processes may be closed even to root (a container's init): they are
  // counted, and stay the same while the holders below come and go.
  const WriterSearch alone = FindOtherWriters(fd);
  EXPECT_TRUE(alone.procReadable);
  EXPECT_EQ(alone.Certain(), alone.uninspected == 0);
  EXPECT_TRUE(alone.writers.empty());

  const HolderCase cases[] = {
      {"appending", "3>>", true},
      {"reading and writing", "3<>", true},
      {"reading only", "3<", false},
  };
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    Child holder(Holder(c.redirection, path));
    ASSERT_TRUE(Started(holder));
    const WriterSearch s = FindOtherWriters(fd);
    EXPECT_TRUE(s.procReadable);
    EXPECT_FALSE(s.remoteFileSystem);
    EXPECT_EQ(s.uninspected, alone.uninspected);
    if (c.writer) {
      ASSERT_EQ(s.writers.size(), 1u);
      EXPECT_TRUE(Lists(s, holder.pid(), "sleep"));
    } else {
      EXPECT_TRUE(s.writers.empty());
    }
  }
  // Another file, held for writing, is not this one.
  const std::string other = dir.Path("other.mkv");
  WriteFile(other, {});
  Child elsewhere(Holder("3>>", other));
  ASSERT_TRUE(Started(elsewhere));
  EXPECT_TRUE(FindOtherWriters(fd).writers.empty());
  ::close(fd);
}

// Watching a file whose writers cannot be seen: a time of the last seconds is
// a recording at work, and so is a change while it is watched; a time long
// past, or set far ahead by hand, with nothing changing, is none.
TEST(OtherWriters, TheWatchTellsARecordingByTheFileItself) {
  ScratchDir dir;
  const std::string path = dir.Path("v.mkv");
  WriteFile(path, std::vector<uint8_t>(64, 1));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto ago = [&](long seconds) { SetMTime(path, {now.tv_sec - seconds, 0}); };
  const auto idle = [] { return true; };
  struct Case {
    const char* what;
    long age;  // seconds before now
    bool atWork;
  };
  const Case cases[] = {
      {"3 s old", 3, true}, {"30 s old", 30, false}, {"an hour old", 3600, false}, {"set an hour ahead", -3600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ago(c.age);
    const FileWatch w = WatchForWriter(fd, 100ms, 10s, idle);
    EXPECT_EQ(w.atWork, c.atWork);
    EXPECT_EQ(w.recent, c.atWork);
    if (c.atWork) {
      EXPECT_GE(w.age, 2.0);
      EXPECT_LT(w.age, 10.0);
    }
  }
  // A write while it is watched, the time put back each time: the size tells.
  int looks = 0;
  ago(3600);
  const FileWatch grew = WatchForWriter(fd, 10s, 10s, [&] {
    if (++looks == 2) {
      std::ofstream(path, std::ios::app) << 'x';
      ago(3600);
    }
    return true;
  });
  EXPECT_TRUE(grew.atWork);
  EXPECT_TRUE(grew.grew);
  EXPECT_FALSE(grew.recent);
  // Only the time moved: that tells too.
  looks = 0;
  const FileWatch touched = WatchForWriter(fd, 10s, 10s, [&] {
    if (++looks == 2) ago(3000);
    return true;
  });
  EXPECT_TRUE(touched.atWork);
  EXPECT_FALSE(touched.grew);
  // The window closing ends the wait.
  const FileWatch stopped = WatchForWriter(fd, 10s, 10s, [] { return false; });
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.atWork);
  ::close(fd);
}

// ffmpeg recording in real time, as a user's recorder would: named, and the
// file it writes grows between two looks at it.
TEST(OtherWriters, ARecordingFfmpegIsNamedAndItsFileGrows) {
  ASSERT_EQ(std::system("ffmpeg -version >/dev/null 2>&1"), 0) << "ffmpeg is in scripts/install-deps.sh";
  ScratchDir dir;
  const std::string path = dir.Path("recording.mkv");
  Child ffmpeg({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
                "-t", "60", "-c:v", "mpeg4", "-g", "5", "-flush_packets", "1", path});
  FileRec rec;
  const auto until = Clock::now() + 20s;
  while (!OpenFileRec(&rec, path, GENERIC_READ) && Clock::now() < until) std::this_thread::sleep_for(50ms);
  ASSERT_NE(rec.handle, kInvalidHandle) << "ffmpeg made no file";

  ASSERT_TRUE(ffmpeg.Becomes("ffmpeg"));
  const WriterSearch s = FindOtherWriters(rec.handle);
  EXPECT_TRUE(s.procReadable);
  EXPECT_FALSE(s.remoteFileSystem);
  ASSERT_EQ(s.writers.size(), 1u);
  EXPECT_TRUE(Lists(s, ffmpeg.pid(), "ffmpeg"));

  FileIdentity first, later;
  ASSERT_TRUE(ReadFileIdentity(&rec, &first));
  IdentityChange change = IdentityChange::None;
  while (change == IdentityChange::None && Clock::now() < until) {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(ReadFileIdentity(&rec, &later));
    change = CompareIdentity(first, later);
  }
  EXPECT_TRUE(change == IdentityChange::Resized || change == IdentityChange::Touched);
  EXPECT_TRUE(CloseFileRec(&rec));
}

// Without root, another user's processes cannot be looked into: they are
// counted, and the search is not certain, though it still names the writer it
// can see.
TEST(OtherWriters, ProcessesWeMayNotInspectAreCounted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string path = dir.Path("v.mkv");
  WriteFile(path, {});
  ::chmod(path.c_str(), 0666);
  const int code = AsNobody([&] {
    Child holder(Holder("3>>", path));
    if (!Started(holder)) return 1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const WriterSearch s = FindOtherWriters(fd);
    ::close(fd);
    if (s.writers.size() != 1 || !Lists(s, holder.pid(), "sleep")) return 2;
    // This test's own process, root's, is among them.
    if (s.uninspected < 1 || s.Certain()) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// Where /proc cannot tell: not mounted (a folder that is no proc file system
// stands for it), or a file system whose writers can be on other machines.
TEST(OtherWriters, SaysWhenProcCannotTell) {
  ScratchDir dir;
  const std::string path = dir.Path("v.mkv");
  WriteFile(path, {});
  Child holder(Holder("3>>", path));
  ASSERT_TRUE(Started(holder));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const WriterSearch noProc = FindOtherWriters(fd, dir.path());
  EXPECT_TRUE(noProc.fileExamined);
  EXPECT_FALSE(noProc.procReadable);
  EXPECT_FALSE(noProc.Certain());
  EXPECT_TRUE(noProc.writers.empty());
  ::close(fd);
  const WriterSearch closed = FindOtherWriters(fd);
  EXPECT_FALSE(closed.fileExamined);
  EXPECT_FALSE(closed.Certain());

  struct Kind {
    const char* name;
    uint64_t type;
    bool remote;
  };
  const Kind kinds[] = {
      {"NFS", NFS_SUPER_MAGIC, true},    {"SMB", SMB_SUPER_MAGIC, true},    {"CIFS", CIFS_SUPER_MAGIC, true},
      {"SMB2", SMB2_SUPER_MAGIC, true},  {"FUSE", FUSE_SUPER_MAGIC, true},  {"9p", V9FS_MAGIC, true},
      {"Ceph", CEPH_SUPER_MAGIC, true},  {"AFS", AFS_SUPER_MAGIC, true},    {"kAFS", AFS_FS_MAGIC, true},
      {"Coda", CODA_SUPER_MAGIC, true},  {"NCP", NCP_SUPER_MAGIC, true},    {"OCFS2", OCFS2_SUPER_MAGIC, true},
      {"ext4", EXT4_SUPER_MAGIC, false}, {"tmpfs", TMPFS_MAGIC, false},     {"btrfs", BTRFS_SUPER_MAGIC, false},
      {"XFS", XFS_SUPER_MAGIC, false},   {"FAT", MSDOS_SUPER_MAGIC, false}, {"overlay", OVERLAYFS_SUPER_MAGIC, false},
  };
  for (const Kind& k : kinds) EXPECT_EQ(IsRemoteFileSystem(k.type), k.remote) << k.name;
}

// Runs `body` in a child with a mount namespace of its own, where bindfs
// shows the folder `under` at `mnt`: a real FUSE file system. The child's
// failures are reported as it runs; gives its exit status, 77 where no FUSE
// mount can be made here.
int InFuseMount(const std::string& under, const std::string& mnt, const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        std::system(("bindfs '" + under + "' '" + mnt + "' 2>/dev/null").c_str()) != 0) {
      ::_exit(77);
    }
    body();
    ::umount2(mnt.c_str(), MNT_DETACH);
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A real FUSE file system (bindfs over a folder): a writer through the mount
// is still named, but one behind it (on the folder beneath, as another
// machine would be) cannot be seen, so the search is never certain there.
TEST(OtherWriters, OnFuseTheSearchIsNeverCertain) {
  ScratchDir dir;
  const std::string under = dir.Path("under"), mnt = dir.Path("mnt");
  ::mkdir(under.c_str(), 0755);
  ::mkdir(mnt.c_str(), 0755);
  WriteFile(under + "/v.mkv", {});
  const int code = InFuseMount(under, mnt, [&] {
    const int fd = ::open((mnt + "/v.mkv").c_str(), O_RDONLY | O_CLOEXEC);
    {
      Child behind(Holder("3>>", under + "/v.mkv"));
      EXPECT_TRUE(Started(behind));
      const WriterSearch s = FindOtherWriters(fd);
      EXPECT_EQ(s.fileSystemType, FUSE_SUPER_MAGIC);
      EXPECT_TRUE(s.remoteFileSystem);
      EXPECT_FALSE(s.Certain());
      EXPECT_TRUE(s.writers.empty());  // the writer behind the mount is not seen
      Child through(Holder("3>>", mnt + "/v.mkv"));
      EXPECT_TRUE(Started(through));
      const WriterSearch t = FindOtherWriters(fd);
      EXPECT_TRUE(Lists(t, through.pid(), "sleep"));
      EXPECT_FALSE(t.Certain());
    }
    ::close(fd);
  });
  if (code == 77) GTEST_SKIP() << "no FUSE mount here (bindfs, /dev/fuse, a mount namespace)";
  EXPECT_EQ(code, 0) << "see the child's failures above";
}

// Real recorders at work, as a user meets them: ffmpeg in real time and a
// GStreamer pipeline from a live source. A check says so; Run and Restore
// refuse, name the recorder, make no backup and write nothing.
TEST(Recording, ARecorderAtWorkIsNamedAndNeverWritten) {
  ASSERT_EQ(std::system("gst-inspect-1.0 matroskamux >/dev/null 2>&1"), 0) << "GStreamer is in scripts/install-deps.sh";
  struct Recorder {
    const char* comm;
    std::function<std::vector<std::string>(const std::string&)> argv;
  };
  const Recorder recorders[] = {
      {"ffmpeg",
       [](const std::string& path) {
         return std::vector<std::string>{"ffmpeg",
                                         "-nostdin",
                                         "-loglevel",
                                         "error",
                                         "-re",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc=size=64x48:rate=25",
                                         "-t",
                                         "60",
                                         "-c:v",
                                         "mpeg4",
                                         "-g",
                                         "5",
                                         "-flush_packets",
                                         "1",
                                         path};
       }},
      {"gst-launch-1.0",
       [](const std::string& path) {
         return std::vector<std::string>{"gst-launch-1.0",
                                         "-q",
                                         "videotestsrc",
                                         "is-live=true",
                                         "!",
                                         "video/x-raw,width=64,height=48,framerate=25/1",
                                         "!",
                                         "jpegenc",
                                         "!",
                                         "matroskamux",
                                         "!",
                                         "filesink",
                                         "location=" + path};
       }},
  };
  for (const Recorder& r : recorders) {
    SCOPED_TRACE(r.comm);
    ScratchDir dir;
    const std::string path = dir.Path("recording.mkv");
    Child recorder(r.argv(path));
    ASSERT_TRUE(recorder.Becomes(r.comm));
    const auto until = Clock::now() + 20s;
    while (FileSize(path) == 0 && Clock::now() < until) std::this_thread::sleep_for(50ms);
    ASSERT_GT(FileSize(path), 0u) << "the recorder wrote nothing";
    const std::string named = std::string(r.comm) + " (pid " + std::to_string(recorder.pid()) + ")";
    // A backup from an earlier run, so that Restore gets as far as the video.
    const std::string info = path + ".Vantrolisca";
    InfoRecord record;
    record.DurationPos = 100;
    record.DurationByteLength = 8;
    const auto before = ReadWholeFile(path);

    RecordingSurface ui;
    ui.fileName = path;
    for (const bool checkOnly : {true, false}) {
      ui.events.clear();
      ui.notWrite = checkOnly;
      const RunReport run = RunFromWindow(ui);
      EXPECT_EQ(run.outcome, RunOutcome::Recording);
      EXPECT_EQ(run.reason, named);
      EXPECT_TRUE(ui.Logged(std::string(text::kLogWriter) + ": " + named));
      const char* said = checkOnly ? text::kWriterAtWorkCheck : text::kWriterAtWork;
      EXPECT_EQ(ui.Messages(), std::vector<std::string>{said});
      EXPECT_FALSE(run.written || run.backupMade);
      EXPECT_FALSE(FileFound(info)) << "a backup was made";
    }
    WriteFile(info, EncodeInfoRecord(record));
    ui.events.clear();
    const RestoreReport restore = RestoreFromWindow(ui);
    EXPECT_EQ(restore.outcome, RestoreOutcome::Recording);
    EXPECT_EQ(restore.reason, named);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{text::kWriterAtWork});
    EXPECT_FALSE(restore.written);
    // A backup that knows another file: the recorder at work is what is said.
    FileBinding other;
    other.size = 1;
    SetBinding(record, other);
    WriteFile(info, EncodeInfoRecord(record));
    ui.events.clear();
    EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Recording);
    // The recorder only appends while it runs: what stood before still stands.
    const auto after = ReadWholeFile(path);
    ASSERT_GE(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  }
}

// ffmpeg recording in real time into `path`: a 64x48 picture, each packet
// flushed, as a user's recorder writes.
std::vector<std::string> FfmpegRecording(const std::string& path) {
  return {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi",          "-i", "testsrc=size=64x48:rate=25",
          "-t",     "60",       "-c:v",      "mpeg4", "-g",  "5",  "-flush_packets", "1",  path};
}

// Until the recording has grown under our eyes (20 s at most): it is at work.
bool Growing(const std::string& path) {
  const auto until = Clock::now() + 20s;
  uint64_t first = 0;
  while (Clock::now() < until) {
    const uint64_t now = FileSize(path);
    if (first == 0) first = now;
    if (first != 0 && now > first) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

struct CliRun {
  int status = -1;
  std::string err;
};

// The real command line on `args`, as user `uid` (-1: as we are), its
// standard error kept.
CliRun Cli(const std::vector<std::string>& args, int uid = -1) {
  const std::string err = "/tmp/vantrolisca-cli-err-" + std::to_string(::getpid());
  std::string line;
  if (uid >= 0)
    line = "HOME=/tmp setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) + " --clear-groups ";
  line += "'" VANTROLISCA_CLI_BINARY "'";
  for (const std::string& a : args) line += " '" + a + "'";
  line += " </dev/null >/dev/null 2>'" + err + "'";
  CliRun r;
  const int status = std::system(line.c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  ::unlink(err.c_str());
  return r;
}

// A recording at work whose writer /proc does not show (`named` as this user
// sees it, `uid` the user that runs the command line): check, fix and Restore
// all refuse as for a recorder named (exit 4), --log says why, the box's
// account names the finding, and nothing is written, no backup made.
void ExpectRefusedAsRecording(const std::string& path, const std::string& backupDir, int uid = -1) {
  const auto before = ReadWholeFile(path);
  for (const char* command : {"check", "fix"}) {
    SCOPED_TRACE(command);
    const CliRun r = Cli({command, "--log", path}, uid);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("another process is writing the file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("log: ") + text::kLogWritersUnknown), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("log: ") + text::kLogWatching), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("writers could not be checked"), std::string::npos) << r.err;
    EXPECT_FALSE(FileFound(backupDir + "/recording.mkv.Vantrolisca")) << "a backup was made";
  }
  // A backup from an earlier run, so that Restore gets as far as the video.
  InfoRecord record;
  record.DurationPos = 100;
  record.DurationByteLength = 8;
  WriteFile(backupDir + "/recording.mkv.Vantrolisca", EncodeInfoRecord(record));
  ::chmod((backupDir + "/recording.mkv.Vantrolisca").c_str(), 0666);
  const CliRun restore = Cli({"restore", "--log", path}, uid);
  EXPECT_EQ(restore.status, 4) << restore.err;
  // The recorder only appends while it runs: what stood before still stands.
  const auto after = ReadWholeFile(path);
  ASSERT_GE(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
}

// A recording through a FUSE file system (bindfs), its writer behind it as a
// network share's is on another machine: /proc cannot name it, the file shows it.
TEST(Recording, AtWorkBehindAFuseMountIsRefused) {
  ScratchDir dir;
  const std::string under = dir.Path("under"), mnt = dir.Path("mnt");
  ::mkdir(under.c_str(), 0755);
  ::mkdir(mnt.c_str(), 0755);
  const int code = InFuseMount(under, mnt, [&] {
    Child ffmpeg(FfmpegRecording(under + "/recording.mkv"));
    EXPECT_TRUE(ffmpeg.Becomes("ffmpeg"));
    EXPECT_TRUE(Growing(mnt + "/recording.mkv")) << "ffmpeg wrote nothing";
    if (!::testing::Test::HasFailure()) ExpectRefusedAsRecording(mnt + "/recording.mkv", mnt);
  });
  if (code == 77) GTEST_SKIP() << "no FUSE mount here (bindfs, /dev/fuse, a mount namespace)";
  EXPECT_EQ(code, 0) << "see the child's failures above";
}

// A recording by another user (nobody, into a folder all may write, its file
// open to all): a user who may not look into nobody's processes cannot name
// the writer, and the file shows it.
TEST(Recording, AnotherUsersRecordingIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the recorder and the command as other users";
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string path = dir.Path("recording.mkv");
  std::vector<std::string> argv = {
      "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", "umask 0 && exec \"$@\"", "sh"};
  for (const std::string& a : FfmpegRecording(path)) argv.push_back(a);
  Child ffmpeg(argv);
  ASSERT_TRUE(ffmpeg.Becomes("ffmpeg"));
  ASSERT_TRUE(Growing(path)) << "ffmpeg wrote nothing";
  // Another user than the recorder's, and not root, who would see it.
  ExpectRefusedAsRecording(path, dir.path(), 65533);
}

// The lock between two processes, each with its own open of the video.
class TwoCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.Path("v.mkv");
    WriteFile(path, std::vector<uint8_t>(16, 0));
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
  }
  void TearDown() override {
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
    if (child > 0) {
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first command did not get the lock";
    }
  }
  // The first command: takes the lock, says 'L', holds it until told,
  // releases it and says 'R'.
  void StartFirst() {
    child = ::fork();
    if (child == 0) {
      CommandLock lock;
      const bool taken = lock.Take(path, 0ms) == LockResult::Taken;
      char c = taken ? 'L' : 'F';
      if (::write(toParent[1], &c, 1) != 1) ::_exit(3);
      if (::read(toChild[0], &c, 1) != 1) ::_exit(4);
      lock.Release();
      c = 'R';
      ::_exit(::write(toParent[1], &c, 1) == 1 && taken ? 0 : 5);
    }
    ASSERT_EQ(Hear(), 'L');
  }
  char Hear() {
    char c = 0;
    return ::read(toParent[0], &c, 1) == 1 ? c : 0;
  }
  void Tell() { ASSERT_EQ(::write(toChild[1], "x", 1), 1); }

  ScratchDir dir;
  std::string path;
  int toChild[2] = {-1, -1}, toParent[2] = {-1, -1};
  pid_t child = -1;
};

TEST_F(TwoCommands, TheSecondWaitsThenIsBusyAndGetsTheLockOnceReleased) {
  StartFirst();
  CommandLock second;
  const auto t0 = Clock::now();
  EXPECT_EQ(second.Take(path, 300ms), LockResult::Busy);
  EXPECT_GE(Clock::now() - t0, 300ms) << "gave up before its wait was over";
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.error(), EWOULDBLOCK);
  // Waiting ends early when the caller says so (a window closing): busy too.
  int asked = 0;
  EXPECT_EQ(second.Take(path, 10s, [&] { return ++asked < 3; }), LockResult::Busy);
  EXPECT_EQ(asked, 3);

  Tell();
  EXPECT_EQ(Hear(), 'R');
  EXPECT_EQ(second.Take(path, 0ms), LockResult::Taken);
  EXPECT_TRUE(second.Held());
}

// A command while another holds the video: it waits the bounded time with the
// window painting, then says the file is busy, having written nothing; a
// window closed meanwhile stops it quietly.
TEST_F(TwoCommands, ACommandOnAHeldVideoIsBusyAndWritesNothing) {
  const auto original = ReadWholeFile(std::string(VANTROLISCA_FIXTURES) + "/gst_killed.mkv");
  WriteFile(path, original);
  StartFirst();
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "Restore" : "Run");
    RecordingSurface ui;
    ui.fileName = path;
    const auto t0 = Clock::now();
    const auto outcome =
        restore ? Describe(RestoreFromWindow(ui).outcome).name : Describe(RunFromWindow(ui).outcome).name;
    EXPECT_STREQ(outcome, "busy");
    EXPECT_GE(Clock::now() - t0, CommandLock::kWait);
    EXPECT_GE(ui.processMessagesCalls, 10) << "the window did not paint while it waited";
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{text::kBusy});
    EXPECT_TRUE(ui.Logged(text::kLogBusy));
    EXPECT_EQ(ReadWholeFile(path), original);
    EXPECT_FALSE(FileFound(path + ".Vantrolisca"));
  }
  RecordingSurface closing;
  closing.fileName = path;
  closing.onProcessMessages = [&] { closing.closeRequested = true; };
  EXPECT_EQ(RunFromWindow(closing).outcome, RunOutcome::Cancelled);
  EXPECT_TRUE(closing.Messages().empty());
  Tell();
  EXPECT_EQ(Hear(), 'R');
}

// The first lets go once the second has begun to wait (told between its
// tries, not after a sleep that must end within the wait).
TEST_F(TwoCommands, TheSecondGetsTheLockWhenTheFirstReleasesWithinTheWait) {
  StartFirst();
  CommandLock second;
  EXPECT_EQ(second.Take(path, 0ms), LockResult::Busy) << "the first does not hold it";
  int asked = 0;
  EXPECT_EQ(second.Take(path, CommandLock::kWait,
                        [&] {
                          if (++asked == 1) Tell();
                          return true;
                        }),
            LockResult::Taken);
  EXPECT_EQ(Hear(), 'R');
}

// Each command's lock is its own, also inside one process; it goes with its
// holder, and a video that is no regular file is no lock.
TEST(CommandLock, OnePerCommandAndReleasedWithItsHolder) {
  ScratchDir dir;
  const std::string path = dir.Path("v.mkv");
  WriteFile(path, {});
  {
    CommandLock first, second;
    ASSERT_EQ(first.Take(path, 0ms), LockResult::Taken);
    EXPECT_EQ(second.Take(path, 100ms), LockResult::Busy);
  }
  CommandLock again;
  EXPECT_EQ(again.Take(path, 0ms), LockResult::Taken);
  // The video's own descriptors coming and going (as a command opens and
  // closes it) leave the lock in place.
  FileRec rec;
  ASSERT_TRUE(OpenFileRec(&rec, path, GENERIC_READ | GENERIC_WRITE));
  EXPECT_TRUE(CloseFileRec(&rec));
  CommandLock other;
  EXPECT_EQ(other.Take(path, 0ms), LockResult::Busy);

  CommandLock none;
  EXPECT_EQ(none.Take(dir.Path("missing.mkv"), 0ms), LockResult::Failed);
  EXPECT_EQ(none.error(), ENOENT);
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(none.Take(dir.Path("fifo"), 0ms), LockResult::Failed);  // and never hangs
  EXPECT_EQ(none.Take(dir.path(), 0ms), LockResult::Failed);
  EXPECT_EQ(none.error(), EISDIR);
}

}  // namespace
