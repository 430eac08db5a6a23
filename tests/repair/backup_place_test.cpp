// Where a long name's backups go when the run is root's with a user's HOME.
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "repair/backup_place.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// A HOME or state folder of another user (sudo -E) is never written into:
// the state folder is the running user's own. Nothing is made here.
TEST(BackupPlace, AnotherUsersHomeIsNotWhereALongNamesBackupGoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  TempDir user;
  ASSERT_EQ(::chown(user.path().c_str(), 65534, 65534), 0);
  const std::string video = user.Path(std::string(245, 'v'));
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string own = std::string(pw->pw_dir) + "/.local/state/Vantrolisca/backups";
  for (const char* state : {static_cast<const char*>(nullptr), "xdg"}) {
    SCOPED_TRACE(state ? state : "no XDG_STATE_HOME");
    ScopedEnv home("HOME", user.path().c_str());
    const std::string xdg = user.Path(state ? state : "");
    ScopedEnv xdgState("XDG_STATE_HOME", state ? xdg.c_str() : nullptr);
    const BackupPlaces places = PlacesOf(video);
    EXPECT_TRUE(places.stateFolder);
    EXPECT_EQ(places.folder, own);
  }
  // The user's own HOME is the place.
  ASSERT_EQ(::chown(user.path().c_str(), ::geteuid(), ::getegid()), 0);
  ScopedEnv home("HOME", user.path().c_str());
  ScopedEnv xdgState("XDG_STATE_HOME", nullptr);
  EXPECT_EQ(PlacesOf(video).folder, user.Path(".local/state/Vantrolisca/backups"));
}

// The numbered names must fit beside the video up to the last number
// (".999.Vantrolisca", 16 bytes, in a NAME_MAX of 255): a name of 239 bytes
// keeps its backups beside it, one of 240 in the state folder.
TEST(BackupPlace, ANameOfMoreThan239BytesKeepsItsBackupsInTheStateFolder) {
  TempDir dir;
  for (const size_t length : {239u, 240u}) {
    SCOPED_TRACE(length);
    const std::string video = dir.Path(std::string(length - 4, 'v') + ".mkv");
    const BackupPlaces places = PlacesOf(video);
    EXPECT_EQ(places.stateFolder, length > 239);
    if (length == 239) {
      EXPECT_EQ(BackupName(places, kMaxBackups - 1), video + ".999.Vantrolisca");
    }
  }
}

}  // namespace
