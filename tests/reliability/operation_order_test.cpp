// The order of the file operations of a writing Run, of a Restore and of a
// second rewrite, as the seam sees them: the backup is whole, flushed, named
// and its folder entry on the disk before the first byte of the video changes;
// the video is changed by one write, then flushed and its time set back;
// Restore and a second rewrite only read the info file.
#include <gtest/gtest.h>

#include <iostream>

#include "app/window_commands.h"
#include "repair/commands.h"
#include "tests/reliability/op_trace.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_surface.h"

namespace {

bool Wrote(RunOutcome outcome) { return outcome == RunOutcome::Rewritten || outcome == RunOutcome::Added; }

constexpr size_t kNone = static_cast<size_t>(-1);

class OperationOrder : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    original = ReadWholeFile(std::string(VANTROLISCA_FIXTURES) + "/" + GetParam());
    path = dir.Path(GetParam());
    WriteFile(path, original);
    ui.fileName = path;
  }
  Role RoleAt(size_t i) const { return RoleOf(ops[i].path, path); }
  // The first operation of that kind on that file at or after `from`.
  size_t First(FileOp op, Role role, size_t from = 0) const {
    for (size_t i = from; i < ops.size(); ++i)
      if (ops[i].op == op && RoleAt(i) == role) return i;
    return kNone;
  }
  size_t Last(FileOp op, Role role) const {
    for (size_t i = ops.size(); i-- > 0;)
      if (ops[i].op == op && RoleAt(i) == role) return i;
    return kNone;
  }
  // The whole change, a kept CRC-32 with it, reaches the video in one write
  // call: a crash leaves it all or nothing.
  void ExpectOneWriteIntoTheVideo() const {
    size_t writes = 0;
    for (size_t i = 0; i < ops.size(); ++i) writes += ops[i].op == FileOp::Write && RoleAt(i) == Role::Video;
    EXPECT_EQ(writes, 1u) << "the change reached the video in more than one write";
  }
  // After its last write the video is flushed and its time set back, then
  // closed, and nothing touches it after that.
  void ExpectVideoFlushedTimedAndClosedAfterItsLastWrite() const {
    const size_t lastWrite = Last(FileOp::Write, Role::Video);
    ASSERT_NE(lastWrite, kNone) << "the video was not written";
    const size_t flush = First(FileOp::Flush, Role::Video, lastWrite);
    const size_t time = First(FileOp::SetTime, Role::Video, lastWrite);
    const size_t close = First(FileOp::Close, Role::Video, lastWrite);
    ASSERT_NE(flush, kNone) << "the video is not flushed after its last write";
    ASSERT_NE(time, kNone) << "the video's time is not set back after its last write";
    ASSERT_NE(close, kNone) << "the video is not closed after its last write";
    EXPECT_LT(flush, close);
    EXPECT_LT(time, close);
    for (size_t i = close + 1; i < ops.size(); ++i)
      EXPECT_NE(RoleAt(i), Role::Video) << "the video is touched after it was closed: " << OpName(ops[i].op);
  }
  // The info file is opened, read and closed before the video's first write;
  // nothing is created, renamed, removed or written but the video.
  void ExpectTheBackupOnlyReadBeforeTheVideoChanges() const {
    const size_t firstWrite = First(FileOp::Write, Role::Video);
    ASSERT_NE(firstWrite, kNone) << "the video was not written";
    const size_t open = First(FileOp::Open, Role::Info), read = First(FileOp::Read, Role::Info),
                 close = First(FileOp::Close, Role::Info);
    ASSERT_NE(open, kNone) << "the info file is not opened";
    ASSERT_NE(read, kNone) << "the info file is not read";
    ASSERT_NE(close, kNone) << "the info file is not closed";
    EXPECT_LT(open, read);
    EXPECT_LT(read, close);
    EXPECT_LT(close, firstWrite) << "the video changed before the backup was read";
    for (size_t i = 0; i < ops.size(); ++i) {
      const FileOp op = ops[i].op;
      const Role role = RoleAt(i);
      EXPECT_TRUE(op != FileOp::Create && op != FileOp::Rename && op != FileOp::Remove && op != FileOp::SyncFolder)
          << OpName(op) << " " << RoleName(role);
      EXPECT_TRUE(role == Role::Video || role == Role::Info) << OpName(op) << " " << RoleName(role);
      if (op == FileOp::Write) {
        EXPECT_EQ(role, Role::Video) << "wrote into the " << RoleName(role);
      }
    }
  }

  ScratchDir dir;
  std::string path;
  std::vector<uint8_t> original;
  RecordingSurface ui;
  std::vector<OpRecord> ops;
};

TEST_P(OperationOrder, ARunPutsTheBackupOnTheDiskBeforeTheVideoChanges) {
  {
    OpRecording recording;
    ASSERT_TRUE(Wrote(Quietly([&] { return RunFromWindow(ui); }).outcome));
    ops = recording.Ops();
  }
  const std::string seen = Describe(ops, path);
  SCOPED_TRACE(seen);
  std::cerr << "[ order ] Run on " << GetParam() << ": " << seen << "\n";

  // The temporary is created, written, flushed, read back and closed, in that
  // order, and nothing else is done to it.
  std::vector<FileOp> temporary;
  size_t tempClosed = kNone;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (RoleAt(i) != Role::Temporary) continue;
    if (temporary.empty() || ops[i].op != FileOp::Write || temporary.back() != FileOp::Write)
      temporary.push_back(ops[i].op);
    if (ops[i].op == FileOp::Close) tempClosed = i;
  }
  EXPECT_EQ(temporary,
            (std::vector<FileOp>{FileOp::Create, FileOp::Write, FileOp::Flush, FileOp::Read, FileOp::Close}));
  ASSERT_NE(tempClosed, kNone);
  // Then renamed to the info file's name, then its folder flushed, and only
  // then the first write into the video.
  const size_t rename = First(FileOp::Rename, Role::Info);
  ASSERT_NE(rename, kNone) << "the temporary is not renamed to the info file's name";
  EXPECT_GT(rename, tempClosed);
  const size_t folder = First(FileOp::SyncFolder, Role::Folder, rename);
  ASSERT_NE(folder, kNone) << "the folder is not flushed after the rename";
  const size_t firstWrite = First(FileOp::Write, Role::Video);
  ASSERT_NE(firstWrite, kNone);
  EXPECT_GT(firstWrite, folder) << "the video changed before its backup was on the disk";
  // Under its own name the info file is never opened, written or removed.
  for (size_t i = 0; i < ops.size(); ++i) {
    if (RoleAt(i) == Role::Info) {
      EXPECT_EQ(ops[i].op, FileOp::Rename) << OpName(ops[i].op) << " on the info file";
    }
    EXPECT_NE(ops[i].op, FileOp::Remove);
    EXPECT_NE(RoleAt(i), Role::Other) << OpName(ops[i].op) << " " << ops[i].path;
  }
  ExpectVideoFlushedTimedAndClosedAfterItsLastWrite();
  ExpectOneWriteIntoTheVideo();
  // Opened twice: to be measured (the writer search looks through that
  // handle too), then to be written.
  size_t opens = 0;
  for (size_t i = 0; i < ops.size(); ++i) opens += ops[i].op == FileOp::Open && RoleAt(i) == Role::Video;
  EXPECT_EQ(opens, 2u);
}

TEST_P(OperationOrder, RestoreAndASecondRewriteOnlyReadTheBackup) {
  ASSERT_TRUE(Wrote(Quietly([&] { return RunFromWindow(ui); }).outcome));
  const auto rewritten = ReadWholeFile(path);
  const auto backup = ReadWholeFile(path + ".Vantrolisca");
  {
    OpRecording recording;
    ASSERT_EQ(Quietly([&] { return RestoreFromWindow(ui); }).outcome, RestoreOutcome::Restored);
    ops = recording.Ops();
  }
  ASSERT_EQ(ReadWholeFile(path), original);
  {
    SCOPED_TRACE("Restore: " + Describe(ops, path));
    std::cerr << "[ order ] Restore on " << GetParam() << ": " << Describe(ops, path) << "\n";
    ExpectTheBackupOnlyReadBeforeTheVideoChanges();
    ExpectVideoFlushedTimedAndClosedAfterItsLastWrite();
    ExpectOneWriteIntoTheVideo();
  }
  // The info file stays, so the next Run rewrites with the backup it finds.
  {
    OpRecording recording;
    ASSERT_TRUE(Wrote(Quietly([&] { return RunFromWindow(ui); }).outcome));
    ops = recording.Ops();
  }
  EXPECT_EQ(ReadWholeFile(path), rewritten);
  EXPECT_EQ(ReadWholeFile(path + ".Vantrolisca"), backup);
  SCOPED_TRACE("second Run: " + Describe(ops, path));
  std::cerr << "[ order ] second Run on " << GetParam() << ": " << Describe(ops, path) << "\n";
  ExpectTheBackupOnlyReadBeforeTheVideoChanges();
  ExpectVideoFlushedTimedAndClosedAfterItsLastWrite();
  ExpectOneWriteIntoTheVideo();
}

// Rewrites, and Durations added in every kind of room.
std::vector<std::string> Repairable() {
  std::vector<std::string> out;
  for (const auto& r : LoadFixtureRows())
    if (r.Writable()) out.push_back(r.file);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OperationOrder, ::testing::ValuesIn(Repairable()),
                         [](const auto& p) { return FixtureTestName(p.param); });

}  // namespace
