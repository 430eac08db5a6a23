// The real command line killed just before each system call that changes
// state (strace's injection: the call is replaced by an error and SIGKILL
// follows, so it never runs). Whatever instant the crash took, the video is
// the original or the fixed file, a changed video has its backup beside it,
// the next fix ends with the fixed bytes and the time the file had before,
// and Restore then gives the original bytes and time back.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repair/binding.h"
#include "repair/info_file.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/fixtures.h"

namespace {

// Every call by which the command line changes a file, a name or a time.
// openat is among them for the ones that create; a copy's blocks come by
// copy_file_range or an ioctl that clones them.
constexpr std::array kStateCalls{"openat",    "pwrite64", "pwritev",         "write",     "fsync",  "fdatasync",
                                 "renameat2", "rename",   "renameat",        "utimensat", "unlink", "unlinkat",
                                 "ftruncate", "linkat",   "copy_file_range", "ioctl"};

struct Kill {
  bool killed = false;
  int status = -1;  // the exit status where it was not killed
};

// Runs the command line under strace, killed at the `when`th `call` (0: not at all).
Kill RunCli(const std::vector<std::string>& args, const std::string& call = "", int when = 0) {
  std::vector<std::string> argv;
  if (when > 0) {
    argv = {"strace",
            "-qq",
            "-f",
            "-o",
            "/dev/null",
            "-e",
            "trace=" + call,
            "-e",
            "inject=" + call + ":error=EIO:signal=SIGKILL:when=" + std::to_string(when),
            "--"};
  }
  argv.emplace_back(VANTROLISCA_CLI_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(raw[0], raw.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Kill k;
  // strace ends itself with the tracee's signal, or exits 128 + it.
  k.killed = (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
             (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
  k.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return k;
}

timespec ModTime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

bool SameTime(timespec a, timespec b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void SetModTime(const std::string& path, timespec t) {
  const timespec times[2] = {{0, UTIME_OMIT}, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Scenario {
  const char* fixture;
  const char* kind;
};
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.fixture; }

class KillAtEveryCall : public ::testing::TestWithParam<Scenario> {};

// Where the backup lies: beside the name, in the state folder (a name too
// long for the suffix), beside a link's target, or numbered beside another
// file's backup.
enum class Place { Beside, StateFolder, LinkTarget, Numbered };
struct Named {
  const char* what;
  Place place;
};
constexpr Named kNames[] = {{"short name", Place::Beside},
                            {"245-byte name", Place::StateFolder},
                            {"link", Place::LinkTarget},
                            {"another file's backup beside", Place::Numbered}};

// The video of that kind of name, made anew in an empty `dir` with the
// original bytes and the recording's time; the state folder lies in `dir` too.
std::string MakeVideo(const ScratchDir& dir, Place place, const std::vector<uint8_t>& original, timespec recorded) {
  std::string video = dir.Path("v.mkv");
  if (place == Place::StateFolder) video = dir.Path(std::string(241, 'a') + ".mkv");
  std::string file = video;
  if (place == Place::LinkTarget) {
    file = dir.Path("target.mkv");
    EXPECT_EQ(::symlink(file.c_str(), video.c_str()), 0);
  }
  WriteFile(file, original);
  if (place == Place::Numbered) {
    // A backup of another recording under the name: kept, ours numbered.
    InfoRecord other;
    other.DurationPos = 100;
    other.DurationByteLength = 8;
    FileBinding elsewhere;
    elsewhere.size = 1;
    SetBinding(other, elsewhere);
    WriteFile(video + ".Vantrolisca", EncodeInfoRecord(other));
  }
  SetModTime(video, recorded);
  return video;
}

// The video's own backup, wherever its name puts it.
bool BackupThere(const ScratchDir& dir, Place place, const std::string& video) {
  switch (place) {
    case Place::Beside:
      return std::filesystem::exists(video + ".Vantrolisca");
    case Place::StateFolder: {
      std::error_code ec;
      const std::filesystem::directory_iterator backups(dir.Path("state/Vantrolisca/backups"), ec);
      return !ec && backups != std::filesystem::directory_iterator();
    }
    case Place::LinkTarget:
      return std::filesystem::exists(dir.Path("target.mkv.Vantrolisca"));
    case Place::Numbered:
      return std::filesystem::exists(dir.Path("v.mkv.2.Vantrolisca"));
  }
  return false;
}

// A recording's date, well before any test run.
constexpr timespec kRecorded{1600000000, 123456789};

TEST_P(KillAtEveryCall, FixAndRestoreFinishWhatACrashLeft) {
  ScratchDir dir;
  const std::string source = std::string(VANTROLISCA_FIXTURES) + "/" + GetParam().fixture;
  const std::vector<uint8_t> original = ReadWholeFile(source);

  // The fixed file, from a fix that nothing stopped.
  const std::string clean = dir.Path("clean.mkv");
  WriteFile(clean, original);
  SetModTime(clean, kRecorded);
  ASSERT_EQ(RunCli({"fix", clean}).status, 0);
  const std::vector<uint8_t> fixed = ReadWholeFile(clean);
  ASSERT_NE(fixed, original);
  ASSERT_TRUE(SameTime(ModTime(clean), kRecorded));

  // What the kills left, counted so that one run shows every kind of fault.
  int kills = 0, neither = 0, noBackup = 0, notFinished = 0, fixLostTime = 0, notRestored = 0, restoreLostTime = 0;
  ::setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1);
  for (const Named& name : kNames)
    for (const std::string command : {"fix", "restore"}) {
      for (const char* call : kStateCalls) {
        for (int when = 1; when < 400; ++when) {
          const std::string at =
              std::string(name.what) + ": " + command + " killed at " + call + " #" + std::to_string(when);
          std::error_code ec;
          std::filesystem::remove_all(dir.path(), ec);
          std::filesystem::create_directories(dir.path());
          const std::string video = MakeVideo(dir, name.place, original, kRecorded);
          if (command == "restore") {
            ASSERT_EQ(RunCli({"fix", video}).status, 0);
          }
          const Kill k = RunCli({command, video}, call, when);
          if (!k.killed) break;  // the command ran past its last such call
          ++kills;

          const std::vector<uint8_t> left = ReadWholeFile(video);
          if (left != original && left != fixed) {
            ++neither;
            ADD_FAILURE() << at << ": the crash left a video that is neither the original nor the fixed file";
          }
          if (left != original && !BackupThere(dir, name.place, video)) {
            ++noBackup;
            ADD_FAILURE() << at << ": a changed video without its backup";
          }
          // The next fix finishes the change, and the time is the recording's.
          EXPECT_EQ(RunCli({"fix", video}).status, 0) << at;
          if (ReadWholeFile(video) != fixed) {
            ++notFinished;
            ADD_FAILURE() << at << ": the next fix did not end with the fixed bytes";
          }
          if (!SameTime(ModTime(video), kRecorded)) {
            ++fixLostTime;
            ADD_FAILURE() << at << ": after the next fix the recording's time is lost";
          }
          // And Restore gives the original back.
          EXPECT_EQ(RunCli({"restore", video}).status, 0) << at;
          if (ReadWholeFile(video) != original) {
            ++notRestored;
            ADD_FAILURE() << at << ": Restore did not give the original back";
          }
          if (!SameTime(ModTime(video), kRecorded)) {
            ++restoreLostTime;
            ADD_FAILURE() << at << ": after Restore the recording's time is lost";
          }
        }
      }
    }
  std::printf(
      "%s: %d kills; left neither %d, changed without backup %d, next fix unfinished %d, time lost by fix %d, "
      "not restored %d, time lost by Restore %d\n",
      GetParam().kind, kills, neither, noBackup, notFinished, fixLostTime, notRestored, restoreLostTime);
  // Every kind of run changes state at several calls.
  EXPECT_GT(kills, 10);
}

INSTANTIATE_TEST_SUITE_P(Changes, KillAtEveryCall,
                         ::testing::Values(Scenario{"ffmpeg_mkv_cut_blockdata.mkv", "RewriteWithCrc"},
                                           Scenario{"mkvmerge_cut_blockdata.mkv", "Rewrite"},
                                           Scenario{"ffmpeg_pipe.mkv", "AdditionWithCrc"},
                                           Scenario{"ffmpeg_killed.mkv", "Addition"},
                                           Scenario{"js/webm_muxer_streaming_killed.webm", "AdditionIntoADeeperVoid"}),
                         [](const auto& p) { return std::string(p.param.kind); });

// A repaired copy (fix --output) killed at each call: the video is never
// touched, the copy's name holds nothing or the whole copy, and the next
// fix --output ends with the copy.
TEST(KillAtEveryCall, ACopyIsWholeOrAbsent) {
  ScratchDir dir;
  const std::vector<uint8_t> original =
      ReadWholeFile(std::string(VANTROLISCA_FIXTURES) + "/js/mediabunny_append_killed.webm");
  const std::string clean = dir.Path("clean.webm");
  const std::string cleanCopy = dir.Path("clean-copy.webm");
  WriteFile(clean, original);
  SetModTime(clean, kRecorded);
  ASSERT_EQ(RunCli({"fix", "--output", cleanCopy, clean}).status, 0);
  const std::vector<uint8_t> copy = ReadWholeFile(cleanCopy);
  ASSERT_GT(copy.size(), original.size());

  int kills = 0, touched = 0, partial = 0, notFinished = 0;
  for (const char* call : kStateCalls) {
    for (int when = 1; when < 400; ++when) {
      const std::string at = std::string("copy killed at ") + call + " #" + std::to_string(when);
      std::error_code ec;
      std::filesystem::remove_all(dir.path(), ec);
      std::filesystem::create_directories(dir.path());
      const std::string video = dir.Path("v.webm");
      const std::string out = dir.Path("out.webm");
      WriteFile(video, original);
      SetModTime(video, kRecorded);
      const Kill k = RunCli({"fix", "--output", out, video}, call, when);
      if (!k.killed) break;
      ++kills;
      if (ReadWholeFile(video) != original || !SameTime(ModTime(video), kRecorded)) {
        ++touched;
        ADD_FAILURE() << at << ": the video was touched";
      }
      if (std::filesystem::exists(out) && ReadWholeFile(out) != copy) {
        ++partial;
        ADD_FAILURE() << at << ": a copy that is not whole under the copy's name";
      }
      if (!std::filesystem::exists(out)) {
        EXPECT_EQ(RunCli({"fix", "--output", out, video}).status, 0) << at;
      }
      if (ReadWholeFile(out) != copy) {
        ++notFinished;
        ADD_FAILURE() << at << ": the next fix --output did not end with the copy";
      }
    }
  }
  std::printf("Copy: %d kills; video touched %d, partial copy %d, next copy unfinished %d\n", kills, touched, partial,
              notFinished);
  EXPECT_GT(kills, 5);
}

}  // namespace
