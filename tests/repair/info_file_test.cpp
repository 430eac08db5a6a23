/*
 * Exercises the small backup record that holds a video's old Duration, both as bytes in memory and
 * as a file beside the video. A record is built by hand, encoded or written out, compared byte for
 * byte with a literal layout, then decoded and compared again, and damaged copies must be refused.
 * The creation tests obstruct the file layer through a global observer and fault hook, which have
 * to be set just before the call and cleared right after it. Folder listings then show that no
 * temporary file stays behind. The last tests cover how a record is tied to one video's content
 * and how long a backup's name may be.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <filesystem>

#include "fileio/filerec.h"
#include "repair/binding.h"
#include "repair/info_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds a plain rewrite record. The length is stored as given while at most eight bytes are
// copied, so a longer payload would not overrun DurationByte. Version keeps its default, which
// LayoutAndRoundTrip expects on disk as 0x01.
InfoRecord Duration(uint64_t pos, std::vector<uint8_t> bytes) {
  InfoRecord r;
  r.DurationPos = pos;
  r.DurationByteLength = static_cast<uint32_t>(bytes.size());
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 8), r.DurationByte);
  return r;
}

// The names in a folder, so a test sees any temporary file left behind.
std::vector<std::string> Names(const std::string& folder) {
  // directory_iterator gives entries in no fixed order, so the names are sorted to make whole-list
  // comparisons stable.
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The layout is 12 bytes of name and version, an 8-byte position, a 4-byte length, then the
// payload, with numbers little-endian: 0x1234 is stored as 34 12 and six zeros. The last row's
// position needs five bytes, so a position cut to 32 bits would fail there.
TEST(InfoFile, LayoutAndRoundTrip) {
  TempDir dir;
  RecordingSurface ui;
  const Bytes magic{'V', 'a', 'n', 't', 'r', 'o', 'l', 'i', 's', 'c', 'a', 0x01};
  struct Row {
    uint64_t pos;
    Bytes payload;
    Bytes expected;
  };
  const Bytes d8{0x40, 0xAA, 0x90, 0, 0, 0, 0, 0x01};
  const Bytes d4{0x45, 0x54, 0x80, 0x00};
  const Row rows[] = {
      {0x1234, d8, Cat({magic, Bytes{0x34, 0x12, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0}, d8})},
      {0x1234, d4, Cat({magic, Bytes{0x34, 0x12, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}, d4})},
      {0x1234, {}, Cat({magic, Bytes{0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}})},
      {0x123456789AULL, d8, Cat({magic, Bytes{0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 8, 0, 0, 0}, d8})},
  };
  for (const auto& r : rows) {
    // The rows share one path, so the previous row's file has to go first: MakeInfoFile refuses a
    // name that exists.
    const std::string path = dir.Path("a.mkv.Vantrolisca");
    (void)RemoveFile(path);  // none before the first row
    InfoFileFailure failure;
    ASSERT_TRUE(MakeInfoFile(Duration(r.pos, r.payload), path, failure));
    EXPECT_EQ(ReadWholeFile(path), r.expected);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.mkv.Vantrolisca"});
    InfoRecord back;
    ASSERT_EQ(ReadInfoFile(path, back), InfoFileStatus::Good);
    EXPECT_EQ(back.DurationPos, r.pos);
    EXPECT_EQ(back.DurationByteLength, r.payload.size());
    // Compares only the payload's own length, so the four-byte row says nothing of the rest of
    // DurationByte and the empty row passes trivially.
    EXPECT_TRUE(std::equal(r.payload.begin(), r.payload.end(), back.DurationByte));
  }
  EXPECT_TRUE(ui.Messages().empty());
}

TEST(InfoFile, ReadOutcomes) {
  TempDir dir;
  const Bytes good = Cat({Bytes{'V', 'a', 'n', 't', 'r', 'o', 'l', 'i', 's', 'c', 'a', 0x07},
                          Bytes{0x10, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}});
  // The leading name is matched with its case, so one lower-case letter makes the file Bad.
  Bytes lower = good;
  lower[0] = 'v';
  Bytes tooLong = good;
  // Offset 20 is the low byte of the length, after 12 bytes of name and version and 8 of position.
  // Nine is more than the eight bytes a Duration can have, and more than the four that follow
  // here.
  tooLong[20] = 9;
  const Bytes cut(good.begin(), good.end() - 1);
  const std::pair<Bytes, InfoFileStatus> rows[] = {
      {good, InfoFileStatus::Good},  // any version byte is read
      {lower, InfoFileStatus::Bad}, {tooLong, InfoFileStatus::Bad},
      {cut, InfoFileStatus::Bad},   {Bytes{}, InfoFileStatus::Bad},
  };
  for (const auto& [bytes, status] : rows) {
    const std::string path = dir.Path("x.Vantrolisca");
    WriteFile(path, bytes);
    InfoRecord r;
    EXPECT_EQ(ReadInfoFile(path, r), status);
  }
  InfoRecord r;
  // An absent file is reported apart from a damaged one, so a caller can tell "no backup" from
  // "unusable backup".
  EXPECT_EQ(ReadInfoFile(dir.Path("none.Vantrolisca"), r), InfoFileStatus::Missing);
}

TEST(InfoFile, FailuresLeaveNothingBehind) {
  TempDir dir;
  const InfoRecord record = Duration(100, {1, 2, 3, 4});
  InfoFileFailure failure;
  // The parent folders do not exist and are not made for the caller, hence ENOENT below.
  EXPECT_FALSE(MakeInfoFile(record, dir.Path("no/such/folder/a.mkv.Vantrolisca"), failure));
  EXPECT_EQ(failure.message, std::string("情報ファイルが作れませんでした"));
  // With the system's reason, for the log.
  EXPECT_EQ(failure.error, ENOENT);

  // A name already taken (by a folder here) is never replaced.
  failure = {};
  const std::string taken = dir.Path("b.mkv.Vantrolisca");
  std::filesystem::create_directory(taken);
  // failure was reset above, so the message checked next can only come from this call.
  EXPECT_FALSE(MakeInfoFile(record, taken, failure));
  EXPECT_EQ(failure.message, std::string("情報ファイルが作れませんでした"));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"b.mkv.Vantrolisca"});
}

// The exclusive temporary's name taken just before it is created, as by
// another program or a planted link: what stands there is never written
// through, replaced or removed, and another name is tried. The seam's
// observer sees each creation before it happens and plants the obstacle.
struct Planting {
  std::string victim;
  bool asLink = false;
  int left = 0;  // creations still to obstruct
  std::vector<std::string> planted;
};
// Global because the observer receives just the operation and the path, so the test has no other
// way to hand it state or get the planted names back.
Planting gPlanting;

// Counts down once per creation it obstructs. At zero it lets creations through, so with three
// obstacles the fourth name tried is the first that can succeed.
void PlantAtCreate(FileOp op, const std::string& path) {
  if (op != FileOp::Create || gPlanting.left == 0) return;
  --gPlanting.left;
  gPlanting.planted.push_back(path);
  if (gPlanting.asLink) {
    // A creation that followed the link would change the victim's bytes, which the test compares
    // afterwards.
    std::filesystem::create_symlink(gPlanting.victim, path);
  } else {
    WriteFile(path, Bytes{9});
  }
}

TEST(InfoFile, ATakenTemporaryNameIsLeftAloneAndAnotherTried) {
  const InfoRecord record = Duration(100, {1, 2, 3, 4});
  struct Case {
    const char* what;
    bool asLink;
    int taken;
    bool made;
  };
  // The last row fixes the number of attempts: fewer than a hundred would leave too few planted
  // names, and a hundred and first would meet no obstacle and succeed.
  const Case cases[] = {
      {"a file of the user's", false, 1, true},
      {"a planted link, three times", true, 3, true},
      {"every name of the hundred tried", false, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string victim = dir.Path("victim");
    WriteFile(victim, Bytes{1, 2, 3});
    // Assigning a whole new value also empties the list of names planted in the previous case.
    gPlanting = Planting{victim, c.asLink, c.taken, {}};
    SetFileOpObserver(PlantAtCreate);
    const std::string path = dir.Path("c.mkv.Vantrolisca");
    InfoFileFailure failure;
    const bool made = MakeInfoFile(record, path, failure);
    SetFileOpObserver(nullptr);

    EXPECT_EQ(made, c.made);
    ASSERT_EQ(gPlanting.planted.size(), static_cast<size_t>(c.taken));
    std::vector<std::string> expected = {"victim"};
    for (const std::string& p : gPlanting.planted) {
      const std::string name = p.substr(p.rfind('/') + 1);
      // rfind with position 0 can match only at the start, so this is a prefix test on the
      // temporary's name.
      EXPECT_EQ(name.rfind(".Vantrolisca-", 0), 0u) << name;
      EXPECT_EQ(std::filesystem::is_symlink(p), c.asLink) << name;
      if (!c.asLink) {
        EXPECT_EQ(ReadWholeFile(p), Bytes{9}) << name;
      }
      expected.push_back(name);
    }
    EXPECT_EQ(ReadWholeFile(victim), (Bytes{1, 2, 3}));
    if (c.made) {
      InfoRecord back;
      EXPECT_EQ(ReadInfoFile(path, back), InfoFileStatus::Good);
      EXPECT_EQ(ReadWholeFile(path), EncodeInfoRecord(record));
      expected.push_back("c.mkv.Vantrolisca");
    } else {
      // The error left after the last attempt is that of a taken name, not a general one.
      EXPECT_EQ(failure.error, EEXIST);
      EXPECT_EQ(failure.message, std::string("情報ファイルが作れませんでした"));
    }
    std::sort(expected.begin(), expected.end());
    // Nothing else: no temporary of its own left beside them.
    EXPECT_EQ(Names(dir.path()), expected);
  }
}

// A file system without RENAME_NOREPLACE (FAT on a camera card): the backup
// still gets its name, and a name taken just before the rename is never
// replaced.
FaultAction NoRenameFlag(FileOp op) { return op == FileOp::Rename ? FaultAction::Unsupported : FaultAction::None; }

// Puts a file at the path reported for the rename, which is the final name: the test below expects
// the byte 9 there.
void TakeNameAtRename(FileOp op, const std::string& path) {
  if (op == FileOp::Rename) WriteFile(path, Bytes{9});
}

// With the flag reported as unsupported, the backup has to get its name another way that still
// refuses an existing one. When the name is taken, the other file's byte stays, the call fails
// with EEXIST and the temporary is removed.
TEST(InfoFile, WithoutRenameNoReplaceATakenNameIsKept) {
  const InfoRecord record = Duration(100, {1, 2, 3, 4});
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "name taken just before the rename" : "name free");
    TempDir dir;
    const std::string path = dir.Path("d.mkv.Vantrolisca");
    SetFileFaultHook(NoRenameFlag);
    if (taken) SetFileOpObserver(TakeNameAtRename);
    InfoFileFailure failure;
    const bool made = MakeInfoFile(record, path, failure);
    // Both hooks are global, so they are cleared before the checks and before the next round's
    // file work.
    SetFileOpObserver(nullptr);
    SetFileFaultHook(nullptr);

    EXPECT_EQ(made, !taken);
    EXPECT_EQ(ReadWholeFile(path), taken ? Bytes{9} : EncodeInfoRecord(record));
    if (taken) {
      EXPECT_EQ(failure.error, EEXIST);
      EXPECT_EQ(failure.message, std::string("情報ファイルが作れませんでした"));
    }
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"d.mkv.Vantrolisca"});
  }
}

// A record of a changed region: its layout, and the checks that make a damaged
// one unusable rather than a guide to writing at a wrong place.
TEST(InfoFile, RegionRecord) {
  // The region is 11 bytes from 0x102, and the Duration's eight payload bytes start at 0x105:
  // offset 3 plus 8 is 11, so they end exactly where the region does.
  InfoRecord r;
  r.Version = 2;
  r.RegionPos = 0x102;
  r.OldBytes = {0xEC, 0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  r.NewBytes = {0x44, 0x89, 0x88, 0x40, 0xAA, 0x90, 0, 0, 0, 0, 0};
  r.DurationPos = 0x105;
  r.DurationByteLength = 8;
  const Bytes bytes = EncodeInfoRecord(r);
  const Bytes head = Cat({Bytes{'V', 'a', 'n', 't', 'r', 'o', 'l', 'i', 's', 'c', 'a', 0x02},
                          Bytes{0x02, 0x01, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0}, Bytes{0x05, 0x01, 0, 0, 0, 0, 0, 0},
                          Bytes{8, 0, 0, 0}, Bytes(8, 0)});
  // The fixed part is 12 + 8 + 4 + 8 + 4 + 8 = 44 bytes, the last eight being the CRC-32's
  // position, zero when there is none. The old and new bytes follow, 11 each.
  ASSERT_EQ(bytes.size(), 44u + 22u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 44), head);
  InfoRecord back;
  ASSERT_TRUE(DecodeInfoRecord(bytes, back));
  EXPECT_EQ(back.Version, 2);
  EXPECT_EQ(back.RegionPos, r.RegionPos);
  EXPECT_EQ(back.OldBytes, r.OldBytes);
  EXPECT_EQ(back.NewBytes, r.NewBytes);
  EXPECT_EQ(back.DurationPos, r.DurationPos);

  struct Damage {
    const char* what;
    size_t at;
    uint8_t value;
  };
  // One byte is changed per row. Position 0x110 lies past the region's end at 0x10D; a width of 5
  // would still fit, so the width itself is refused; a region of 12 would need 68 bytes where 66
  // exist; and a CRC-32 at 0x01 lies before 0x102.
  const Damage damages[] = {
      {"Duration outside the region", 24, 0x10}, {"Duration of another width", 32, 5},
      {"region longer than the record", 20, 12}, {"empty region", 20, 0},
      {"CRC-32 outside the region", 36, 0x01},
  };
  for (const auto& d : damages) {
    Bytes bad = bytes;
    bad[d.at] = d.value;
    EXPECT_FALSE(DecodeInfoRecord(bad, back)) << d.what;
  }
  EXPECT_FALSE(DecodeInfoRecord(Bytes(bytes.begin(), bytes.end() - 1), back));
}

// Fields after the body: versions 3 and 4 on disk, read back in order; a
// record with a required tag this release does not know, or a field cut
// short, is no backup.
TEST(InfoFile, FieldsAfterTheBody) {
  for (const uint8_t body : {info_layout::kVersionRewrite, info_layout::kVersionRegion}) {
    InfoRecord r = Duration(0x1234, {1, 2, 3, 4});
    if (body == info_layout::kVersionRegion) {
      r.Version = body;
      r.RegionPos = 0x1230;
      r.OldBytes = Bytes(12, 0xEC);
      r.NewBytes = Bytes(12, 0x44);
    }
    const Bytes plain = EncodeInfoRecord(r);
    SetField(r, 0x90, {7, 8, 9});
    SetField(r, 0x81, {});
    SetField(r, 0x90, {5});  // replaces, keeps its place
    const Bytes bytes = EncodeInfoRecord(r);
    // A field is a one-byte tag, a four-byte length and its bytes: 6 for tag 0x90 with one byte, 5
    // for the empty 0x81.
    ASSERT_EQ(bytes.size(), plain.size() + 6 + 5);
    EXPECT_EQ(bytes[info_layout::kVersionAt], body + 2);
    // The comparison starts at 12 because the version byte just before it differs; the body is
    // otherwise unchanged by the fields.
    EXPECT_TRUE(std::equal(plain.begin() + 12, plain.end(), bytes.begin() + 12));
    EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(plain.size()), bytes.end()),
              (Bytes{0x90, 1, 0, 0, 0, 5, 0x81, 0, 0, 0, 0}));
    InfoRecord back;
    ASSERT_TRUE(DecodeInfoRecord(bytes, back));
    // The raised version exists only on disk. Decoding gives back the body's own version, and
    // encoding again raises it once more, so the bytes match.
    EXPECT_EQ(back.Version, body);
    EXPECT_EQ(back.Fields, r.Fields);
    ASSERT_NE(FieldOf(back, 0x90), nullptr);
    EXPECT_EQ(FieldOf(back, 0x90)->bytes, Bytes{5});
    EXPECT_EQ(FieldOf(back, 0x91), nullptr);
    EXPECT_EQ(EncodeInfoRecord(back), bytes);

    // The last field is the empty 0x81, so dropping one byte leaves its length incomplete.
    EXPECT_FALSE(DecodeInfoRecord(Bytes(bytes.begin(), bytes.end() - 1), back)) << "a field cut short";
    Bytes unknown = bytes;
    // The byte at plain.size() is the first field's tag, straight after the body.
    unknown[plain.size()] = 0x7F;
    EXPECT_FALSE(DecodeInfoRecord(unknown, back)) << "an unknown required tag";
    // Old versions never read what follows their body.
    Bytes old = bytes;
    old[info_layout::kVersionAt] = body;
    ASSERT_TRUE(DecodeInfoRecord(old, back));
    EXPECT_TRUE(back.Fields.empty());
  }
}

// A video larger than both spans: its head and its tail each bind it, the
// bytes between them do not, nor do the bytes the change writes.
TEST(InfoFile, TheBindingHoldsEachEndOfALargeVideo) {
  TempDir dir;
  const std::string path = dir.Path("v.mkv");
  // Three spans and 17 bytes leave a gap of one span and 17 bytes between head and tail, which
  // neither covers.
  std::vector<uint8_t> bytes(3 * binding_layout::kSpan + 17);
  // The product alone repeats after 256 bytes; the shifted term adds one per 512, so neighbouring
  // 512-byte blocks differ.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  WriteFile(path, bytes);
  // The change covers bytes 100 to 107, so the flip at 103 falls inside it and must not make the
  // video foreign.
  const InfoRecord base = Duration(100, {1, 2, 3, 4, 5, 6, 7, 8});
  InfoRecord record = base;
  {
    ScopedFileRec rec;
    ASSERT_TRUE(OpenFileRec(rec.get(), path, GENERIC_READ));
    const std::optional<FileBinding> binding = ReadBinding(rec.get(), record, 0);
    ASSERT_TRUE(binding);
    SetBinding(record, *binding);
  }
  const struct {
    const char* what;
    uint64_t at;
    BindingState state;
  } cases[] = {
      {"unchanged", 0, BindingState::Own},
      {"the head's first byte", 0, BindingState::Foreign},
      {"the head's last byte", binding_layout::kSpan - 1, BindingState::Foreign},
      {"between the spans", binding_layout::kSpan + 10, BindingState::Own},
      {"the tail's first byte", bytes.size() - binding_layout::kSpan, BindingState::Foreign},
      {"the last byte", bytes.size() - 1, BindingState::Foreign},
      {"in the change's own bytes", 103, BindingState::Own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> edited = bytes;
    // Two rows have position 0, so the name tells the untouched one from the one whose first byte
    // is flipped. Edits start from a fresh copy and do not add up.
    if (c.at != 0 || std::string(c.what) != "unchanged") edited[c.at] ^= 0x40;
    WriteFile(path, edited);
    ScopedFileRec rec;
    ASSERT_TRUE(OpenFileRec(rec.get(), path, GENERIC_READ));
    int error = 0;
    EXPECT_EQ(MatchBinding(rec.get(), record, error), c.state);
  }
}

TEST(InfoFile, NameLengthLimit) {
  std::string info;
  EXPECT_TRUE(InfoFileName("/videos/a.mkv", info));
  EXPECT_EQ(info, "/videos/a.mkv.Vantrolisca");
  EXPECT_TRUE(InfoFileName("/v/" + std::string(243, 'n'), info));  // 255 with the extension
  EXPECT_FALSE(InfoFileName("/v/" + std::string(244, 'n'), info));
  std::string deep;
  while (deep.size() < 4100) deep += "/" + std::string(100, 'd');
  // The loop stops at 41 folders of 101 characters, 4141 in all, past Linux's PATH_MAX of 4096.
  // The single names are short, so it is the whole path that is refused.
  EXPECT_FALSE(InfoFileName(deep + "/a.mkv", info));
}

}  // namespace
