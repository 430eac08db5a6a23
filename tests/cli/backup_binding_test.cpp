// A backup belongs to its file: recordings made again under one name, files
// cut or changed since their fix, names too long for a backup beside them,
// and a video named through a link. Real recordings (tests/fixtures/again/),
// through the command line in process.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "cli/cli.h"
#include "fileio/filerec.h"
#include "repair/info_file.h"
#include "tests/cli/json_reader.h"
#include "tests/support/info_crc_site.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kAgain = std::string(VANTROLISCA_FIXTURES) + "/again/";

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  JsonValue json;  // the one file's object
};

Result Cli(std::vector<std::string> args) {
  args.insert(args.begin(), {"vantrolisca-cli", "--json", "--log"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  Result r;
  r.status = CliMain(static_cast<int>(args.size()), argv.data(), out, err);
  r.out = out.str();
  r.err = err.str();
  if (auto v = JsonReader::Parse(r.out.substr(0, r.out.find('\n')))) r.json = *v;
  return r;
}

std::string Text(const Result& r, const char* key) {
  const JsonValue* v = r.json.Get(key);
  return v != nullptr && v->kind == JsonValue::Kind::String ? v->text : "<" + std::string(key) + " not a string>";
}

bool Backup(const Result& r) { return r.json.Get("backup_made") && r.json.Get("backup_made")->boolean; }

// A recorder writing a new file under the old name: a new inode, new bytes.
void Record(const std::string& fixture, const std::string& path) {
  (void)RemoveFile(path);
  fs::copy_file(kAgain + fixture, path);
}

Bytes Fixture(const std::string& name) { return ReadWholeFile(kAgain + name); }

struct Pair {
  const char* name;
  const char* first;
  const char* second;
  const char* fixed;  // the outcome of a fix
};
const Pair kPairs[] = {
    {"Rewrite", "cut_first.mkv", "cut_second.mkv", "rewritten"},
    {"Addition", "killed_first.mkv", "killed_second.mkv", "added"},
};

class RecordedAgain : public ::testing::TestWithParam<Pair> {
 protected:
  TempDir dir;
  const std::string video = dir.Path("a.mkv");
  const std::string backup = video + ".Vantrolisca";
  const std::string second = dir.Path("a.mkv.2.Vantrolisca");
};

// Fix the first recording, record the second under its name: Restore refuses
// to write the first one's bytes into it; a fix keeps the first's backup and
// makes the second's own, which Restore then gives back; the first recording,
// back under the name, finds its own again.
TEST_P(RecordedAgain, RestoreGivesEachRecordingItsOwnOriginal) {
  const Pair& p = GetParam();
  Record(p.first, video);
  Result r = Cli({"fix", video});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Text(r, "outcome"), p.fixed);
  EXPECT_EQ(Text(r, "backup_path"), backup);
  const Bytes firstFixed = ReadWholeFile(video);
  const Bytes firstBackup = ReadWholeFile(backup);

  Record(p.second, video);
  r = Cli({"restore", video});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Text(r, "outcome"), "info_foreign");
  ASSERT_TRUE(r.json.Get("messages") && !r.json.Get("messages")->items.empty());
  EXPECT_EQ(r.json.Get("messages")->items.back().text, "情報ファイルはこのファイルのものではありません");
  EXPECT_NE(r.err.find("belongs to another file"), std::string::npos) << r.err;
  EXPECT_EQ(ReadWholeFile(video), Fixture(p.second)) << "a refused Restore wrote into the new recording";

  r = Cli({"fix", video});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Text(r, "outcome"), p.fixed);
  EXPECT_TRUE(Backup(r)) << "the new recording's own bytes were not saved";
  EXPECT_EQ(Text(r, "backup_path"), second);
  EXPECT_NE(r.err.find("note: backup in " + second), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("log: 別のファイルの情報ファイルを残しました: " + backup), std::string::npos) << r.err;
  EXPECT_EQ(ReadWholeFile(backup), firstBackup);

  r = Cli({"restore", video});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Text(r, "backup_path"), second);
  EXPECT_EQ(ReadWholeFile(video), Fixture(p.second));
  // Fixed again: its own backup is found, none more is made.
  r = Cli({"fix", video});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Backup(r));
  EXPECT_EQ(Text(r, "backup_path"), second);
  EXPECT_FALSE(FileFound(dir.Path("a.mkv.3.Vantrolisca")));

  // The first recording, fixed, back under the name: its own backup among the two.
  WriteFile(video, firstFixed);
  r = Cli({"restore", video});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Text(r, "backup_path"), backup);
  EXPECT_EQ(ReadWholeFile(video), Fixture(p.first));
  EXPECT_EQ(ReadWholeFile(backup), firstBackup);
}

// The other order: the second recording fixed before any Restore.
TEST_P(RecordedAgain, AFixBeforeRestoreKeepsBothBackups) {
  const Pair& p = GetParam();
  Record(p.first, video);
  ASSERT_EQ(Cli({"fix", video}).status, 0);
  const Bytes firstBackup = ReadWholeFile(backup);
  Record(p.second, video);
  Result r = Cli({"fix", video});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Backup(r));
  r = Cli({"restore", video});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadWholeFile(video), Fixture(p.second));
  EXPECT_EQ(ReadWholeFile(backup), firstBackup);
}

INSTANTIATE_TEST_SUITE_P(Again, RecordedAgain, ::testing::ValuesIn(kPairs),
                         [](const auto& p) { return std::string(p.param.name); });

// A video cut or changed since its fix is no longer the one its backup knows;
// moved or copied with its backup it still is.
TEST(BackupBinding, ACutOrChangedVideoIsRefusedAMovedOneRestored) {
  struct Case {
    const char* name;
    void (*edit)(Bytes&);
    bool restores;
  };
  const Case cases[] = {
      {"cut by one byte", [](Bytes& b) { b.pop_back(); }, false},
      {"last byte changed", [](Bytes& b) { b.back() ^= 1; }, false},
      {"first byte changed", [](Bytes& b) { b.front() ^= 1; }, false},
      {"moved with its backup", [](Bytes&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string a = dir.Path("a.mkv"), b = dir.Path("b.mkv");
    Record("cut_first.mkv", a);
    ASSERT_EQ(Cli({"fix", a}).status, 0);
    Bytes bytes = ReadWholeFile(a);
    c.edit(bytes);
    WriteFile(b, bytes);
    fs::rename(a + ".Vantrolisca", b + ".Vantrolisca");
    (void)RemoveFile(a);
    const Result r = Cli({"restore", b});
    if (c.restores) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(ReadWholeFile(b), Fixture("cut_first.mkv"));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(Text(r, "outcome"), "info_foreign");
      EXPECT_EQ(ReadWholeFile(b), bytes);
    }
  }
}

// A backup of an older release holds no binding: it restores as it did.
TEST(BackupBinding, AnOlderBackupWithoutBindingStillRestores) {
  TempDir dir;
  const std::string a = dir.Path("a.mkv");
  for (const char* fixture : {"cut_first.mkv", "killed_first.mkv"}) {
    SCOPED_TRACE(fixture);
    Record(fixture, a);
    ASSERT_EQ(Cli({"fix", a}).status, 0);
    InfoRecord record;
    ASSERT_EQ(ReadInfoFile(a + ".Vantrolisca", record), InfoFileStatus::Good);
    ASSERT_FALSE(record.Fields.empty());
    record.Fields.clear();
    WriteFile(a + ".Vantrolisca", EncodeInfoRecord(record));
    const Result r = Cli({"restore", a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(a), Fixture(fixture));
    (void)RemoveFile(a + ".Vantrolisca");
  }
}

// An older release's record beside a recording made again: its Duration is
// the recorder's, far from the measured time, so the fix keeps the record and
// makes the recording's own. Beside the same recording fixed by an older
// release (a Duration near the measured time) the record is its own still.
TEST(BackupBinding, AnOlderBackupIsTheVideosOwnOnlyWhereItsDurationIsLikeAFix) {
  TempDir dir;
  const std::string a = dir.Path("a.mkv"), backup = a + ".Vantrolisca";
  const auto older = [&] {
    Record("cut_first.mkv", a);
    ASSERT_EQ(Cli({"fix", a}).status, 0);
    InfoRecord record;
    ASSERT_EQ(ReadInfoFile(backup, record), InfoFileStatus::Good);
    record.Fields.clear();
    WriteFile(backup, EncodeInfoRecord(record));
  };
  older();
  const Bytes record = ReadWholeFile(backup);
  Record("cut_second.mkv", a);  // stored 2.400 s, measured 2.000 s
  Result r = Cli({"fix", a});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Backup(r));
  EXPECT_EQ(Text(r, "backup_path"), dir.Path("a.mkv.2.Vantrolisca"));
  EXPECT_EQ(ReadWholeFile(backup), record);
  ASSERT_EQ(Cli({"restore", a}).status, 0);
  EXPECT_EQ(ReadWholeFile(a), Fixture("cut_second.mkv"));

  (void)RemoveFile(dir.Path("a.mkv.2.Vantrolisca"));
  older();
  // As an older release's rules left it: 2.650 s where this one measures 2.600 s.
  Bytes fixed = ReadWholeFile(a);
  const uint8_t near[8] = {0x40, 0xA4, 0xB4, 0x00, 0, 0, 0, 0};  // 2650.0
  InfoRecord saved;
  ASSERT_EQ(ReadInfoFile(backup, saved), InfoFileStatus::Good);
  ASSERT_EQ(saved.DurationByteLength, 8u);
  std::copy(near, near + 8, fixed.begin() + static_cast<std::ptrdiff_t>(saved.DurationPos));
  const auto crc = FindInfoCrcSite(fixed);
  ASSERT_TRUE(crc);
  const uint32_t sum = crc->Computed(fixed);
  for (size_t i = 0; i < 4; ++i) fixed[crc->payloadPos + i] = static_cast<uint8_t>(sum >> (8 * i));
  WriteFile(a, fixed);
  r = Cli({"fix", a});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Backup(r)) << r.err;
  EXPECT_EQ(Text(r, "backup_path"), backup);
  ASSERT_EQ(Cli({"restore", a}).status, 0);
  EXPECT_EQ(ReadWholeFile(a), Fixture("cut_first.mkv"));
}

// A name too long for "<name>.Vantrolisca" (NAME_MAX 255): the backup goes to
// the user's state folder, is said in the log and the command line, and
// Restore and a later fix find it there; two such names never share one.
TEST(BackupBinding, ALongNameKeepsItsBackupInTheStateFolder) {
  std::string japanese;
  for (int i = 0; i < 81; ++i) japanese += "録";
  struct Case {
    std::string name;
    bool xdg;  // XDG_STATE_HOME set, or the default under HOME
  };
  const Case cases[] = {{std::string(241, 'a') + ".mkv", true}, {japanese + ".mkv", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    TempDir dir, state;
    ScopedEnv home("HOME", state.path().c_str());
    ScopedEnv xdg("XDG_STATE_HOME", c.xdg ? state.Path("xdg").c_str() : nullptr);
    const std::string folder =
        c.xdg ? state.Path("xdg/Vantrolisca/backups") : state.Path(".local/state/Vantrolisca/backups");
    fs::create_directory(dir.Path("one"));
    fs::create_directory(dir.Path("two"));
    const std::string one = dir.Path("one/" + c.name), two = dir.Path("two/" + c.name);
    Record("cut_first.mkv", one);
    Record("cut_second.mkv", two);
    Result r = Cli({"fix", one});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string place = Text(r, "backup_path");
    EXPECT_EQ(fs::path(place).parent_path().string(), folder);
    EXPECT_TRUE(FileFound(place));
    EXPECT_NE(r.err.find("note: backup in " + place), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("log: 情報ファイルの場所: " + place), std::string::npos) << r.err;
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    r = Cli({"fix", two});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(Text(r, "backup_path"), place);
    EXPECT_EQ(fs::path(Text(r, "backup_path")).parent_path().string(), folder);
    const Bytes backup = ReadWholeFile(place);
    r = Cli({"fix", one});
    EXPECT_EQ(Text(r, "outcome"), "already_correct");
    for (const auto& [video, fixture] : {std::pair{one, "cut_first.mkv"}, std::pair{two, "cut_second.mkv"}}) {
      r = Cli({"restore", video});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(ReadWholeFile(video), Fixture(fixture));
    }
    r = Cli({"fix", one});
    EXPECT_FALSE(Backup(r)) << "a later fix did not find the backup in the state folder";
    EXPECT_EQ(Text(r, "backup_path"), place);
    EXPECT_EQ(ReadWholeFile(place), backup);
  }
}

// Restore takes the video's own backup whichever its number, also where an
// earlier one was removed by hand.
TEST(BackupBinding, RestoreFindsANumberedBackupWhenAnEarlierOneIsGone) {
  TempDir dir;
  const std::string a = dir.Path("a.mkv");
  Record("cut_first.mkv", a);
  ASSERT_EQ(Cli({"fix", a}).status, 0);
  Record("cut_second.mkv", a);
  Result r = Cli({"fix", a});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Text(r, "backup_path"), a + ".2.Vantrolisca");
  ASSERT_TRUE(RemoveFile(a + ".Vantrolisca"));
  r = Cli({"restore", a});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Text(r, "backup_path"), a + ".2.Vantrolisca");
  EXPECT_EQ(ReadWholeFile(a), Fixture("cut_second.mkv"));
}

// The state folder names a backup by the video's canonical path: a name
// given from another working folder, through "..", finds the same one.
TEST(BackupBinding, ALongNamesBackupIsFoundFromAnotherWorkingFolder) {
  TempDir dir, state;
  ScopedEnv home("HOME", state.path().c_str());
  ScopedEnv xdg("XDG_STATE_HOME", state.Path("xdg").c_str());
  fs::create_directory(dir.Path("one"));
  fs::create_directory(dir.Path("two"));
  const std::string name = std::string(241, 'a') + ".mkv";
  Record("cut_first.mkv", dir.Path("one/" + name));
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  Result fix = Cli({"fix", "one/" + name});
  fs::current_path(dir.Path("two"));
  Result restore = Cli({"restore", "../one/" + name});
  // A fix finds it by its name, as Restore does (which would also find it by
  // its binding): the backup is kept, not made again.
  Result again = Cli({"fix", "../one/" + name});
  fs::current_path(before);
  ASSERT_EQ(fix.status, 0) << fix.err;
  EXPECT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(Text(restore, "backup_path"), Text(fix, "backup_path"));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_FALSE(Backup(again));
  EXPECT_EQ(Text(again, "backup_path"), Text(fix, "backup_path"));
}

// A video named through a link has one backup, beside the file the link
// leads to; a backup an older release made beside the link name is still found.
TEST(BackupBinding, ALinkAndItsTargetShareOneBackup) {
  TempDir dir;
  const std::string target = dir.Path("t.mkv"), link = dir.Path("l.mkv");
  fs::create_symlink(target, link);
  for (const auto& [fixName, restoreName] : {std::pair{link, target}, std::pair{target, link}}) {
    SCOPED_TRACE(fixName);
    Record("cut_first.mkv", target);
    Result r = Cli({"fix", fixName});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Text(r, "backup_path"), target + ".Vantrolisca");
    EXPECT_FALSE(FileFound(link + ".Vantrolisca"));
    r = Cli({"restore", restoreName});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(target), Fixture("cut_first.mkv"));
    (void)RemoveFile(target + ".Vantrolisca");
  }
  Record("cut_first.mkv", target);
  ASSERT_EQ(Cli({"fix", link}).status, 0);
  fs::rename(target + ".Vantrolisca", link + ".Vantrolisca");  // where an older release put it
  const Result r = Cli({"restore", link});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Text(r, "backup_path"), link + ".Vantrolisca");
  EXPECT_EQ(ReadWholeFile(target), Fixture("cut_first.mkv"));
}

}  // namespace
