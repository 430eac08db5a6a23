// What tells a file that changed under a command from one that did not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "fileio/file_identity.h"
#include "fileio/filerec.h"
#include "tests/support/file_checks.h"
#include "tests/support/temp_dir.h"

namespace {

// The identity of an open file: the same until its size, its time or the file
// under its name changes.
TEST(FileIdentity, TellsWhatChanged) {
  TempDir dir;
  const std::string path = dir.Path("v.mkv");
  WriteFile(path, {1, 2, 3, 4});
  SetMTime(path, timespec{1700000000, 123456789});
  FileRec rec;
  ASSERT_TRUE(OpenFileRec(&rec, path, GENERIC_READ));
  FileIdentity before, now;
  ASSERT_TRUE(ReadFileIdentity(&rec, &before));
  EXPECT_EQ(before.size, 4u);
  EXPECT_EQ(before.mtime.tv_nsec, 123456789);
  ASSERT_TRUE(ReadFileIdentity(&rec, &now));
  EXPECT_EQ(CompareIdentity(before, now), IdentityChange::None);

  SetMTime(path, timespec{1700000000, 123456790});  // one nanosecond later
  ASSERT_TRUE(ReadFileIdentity(&rec, &now));
  EXPECT_EQ(CompareIdentity(before, now), IdentityChange::Touched);

  ASSERT_EQ(::truncate(path.c_str(), 5), 0);
  SetMTime(path, before.mtime);  // grown, its time put back: still seen
  ASSERT_TRUE(ReadFileIdentity(&rec, &now));
  EXPECT_EQ(CompareIdentity(before, now), IdentityChange::Resized);

  // Another file put in its place, same size and time.
  const std::string other = dir.Path("other.mkv");
  WriteFile(other, {1, 2, 3, 4});
  SetMTime(other, before.mtime);
  ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
  FileRec replaced;
  ASSERT_TRUE(OpenFileRec(&replaced, path, GENERIC_READ));
  ASSERT_TRUE(ReadFileIdentity(&replaced, &now));
  EXPECT_EQ(now.size, before.size);
  EXPECT_EQ(CompareIdentity(before, now), IdentityChange::Replaced);
  EXPECT_TRUE(CloseFileRec(&replaced));
  EXPECT_TRUE(CloseFileRec(&rec));
  EXPECT_FALSE(ReadFileIdentity(&rec, &now));  // closed
}

}  // namespace
