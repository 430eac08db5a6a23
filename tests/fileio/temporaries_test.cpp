// What a faulted command may leave behind: a stale exclusive temporary, and
// the sweep that removes only ours.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "fileio/filerec.h"
#include "fileio/temporaries.h"
#include "tests/support/file_checks.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

using std::chrono::system_clock;

TEST(Temporaries, TheNameForm) {
  struct Case {
    const char* name;
    bool ours;
  };
  const Case cases[] = {
      {".Vantrolisca-abcd0123.tmp", true}, {".Vantrolisca-zzzzzzzz.tmp", true},   {".Vantrolisca-ABCD0123.tmp", false},
      {".Vantrolisca-abcd012.tmp", false}, {".Vantrolisca-abcd01234.tmp", false}, {".Vantrolisca-abcd-123.tmp", false},
      {"Vantrolisca-abcd0123.tmp", false}, {".Vantrolisca-abcd0123.tmp~", false}, {"v.mkv.Vantrolisca.tmp", false},
      {"v.mkv.Vantrolisca", false},        {".Vantrolisca-abcd0123.tm", false},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTemporaryName(c.name), c.ours) << c.name;
}

// Only our own stale temporaries go: the form, a regular file, the user's,
// and changed longer ago than any command takes.
TEST(Temporaries, OnlyStaleOnesOfOursAreRemoved) {
  TempDir dir;
  const auto now = system_clock::now() + 48h;  // the files below are two days old then
  const auto at = [&](const std::string& name) { return dir.Path(name); };
  const auto make = [&](const std::string& name) { WriteFile(at(name), {1, 2, 3}); };
  const auto age = [&](const std::string& name, std::chrono::seconds old) {
    const auto t = system_clock::to_time_t(now - old);
    SetMTime(at(name), timespec{t, 0});
  };

  make(".Vantrolisca-old00000.tmp");  // removed
  make(".Vantrolisca-old11111.tmp");  // removed
  make(".Vantrolisca-fresh000.tmp");  // its content changed an hour ago: kept
  age(".Vantrolisca-fresh000.tmp", 1h);
  make(".Vantrolisca-future00.tmp");  // a time ahead of the clock: kept
  age(".Vantrolisca-future00.tmp", -1h);
  make("victim.mkv");
  std::filesystem::create_symlink(at("victim.mkv"), at(".Vantrolisca-link0000.tmp"));  // kept, and its target
  std::filesystem::create_directory(at(".Vantrolisca-dir00000.tmp"));                  // kept
  make("v.mkv.Vantrolisca.tmp");                                                       // another name: kept
  make(".Vantrolisca-ABCDEFGH.tmp");                                                   // another name: kept
  make("v.mkv.Vantrolisca");                                                           // a backup: kept
  std::filesystem::create_directory(at("sub"));
  WriteFile(at("sub/.Vantrolisca-below000.tmp"), {1});  // not in this folder: kept
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    make(".Vantrolisca-nobody00.tmp");  // another user's: kept
    ASSERT_EQ(::chown(at(".Vantrolisca-nobody00.tmp").c_str(), 65534, 65534), 0);
  }

  const StaleSweep sweep = RemoveStaleTemporaries(dir.path(), kStaleAge, now);
  EXPECT_EQ(sweep.error, 0);
  EXPECT_EQ(sweep.removed, (std::vector<std::string>{".Vantrolisca-old00000.tmp", ".Vantrolisca-old11111.tmp"}));
  for (const char* kept : {".Vantrolisca-fresh000.tmp", ".Vantrolisca-future00.tmp", "victim.mkv",
                           ".Vantrolisca-link0000.tmp", ".Vantrolisca-dir00000.tmp", "v.mkv.Vantrolisca.tmp",
                           ".Vantrolisca-ABCDEFGH.tmp", "v.mkv.Vantrolisca", "sub/.Vantrolisca-below000.tmp"}) {
    EXPECT_TRUE(FileFound(at(kept))) << kept;
  }
  EXPECT_EQ(ReadWholeFile(at("victim.mkv")), (std::vector<uint8_t>{1, 2, 3}));
  if (asRoot) {
    EXPECT_TRUE(FileFound(at(".Vantrolisca-nobody00.tmp")));
  }
  // With the clock as it is, nothing made just now is stale.
  make(".Vantrolisca-new00000.tmp");
  EXPECT_TRUE(RemoveStaleTemporaries(dir.path()).removed.empty());
  EXPECT_EQ(RemoveStaleTemporaries(at("missing")).error, ENOENT);
}

// A temporary whose content time was set back a long way is still judged by
// when its entry last changed: today.
TEST(Temporaries, ATimeSetBackIsNotAge) {
  TempDir dir;
  const std::string path = dir.Path(".Vantrolisca-setback0.tmp");
  WriteFile(path, {1});
  SetMTime(path, timespec{1000000000, 0});  // 2001
  EXPECT_TRUE(RemoveStaleTemporaries(dir.path()).removed.empty());
  EXPECT_TRUE(FileFound(path));
}

}  // namespace
