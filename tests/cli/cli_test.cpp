// vantrolisca-cli on copies of the real fixtures: in-process through CliMain,
// and the real binary for what only a process shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "cli/cli.h"
#include "fileio/command_lock.h"
#include "fileio/filerec.h"
#include "repair/duration_value.h"
#include "tests/cli/json_reader.h"
#include "tests/support/backup_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/info_crc_site.h"
#include "tests/support/temp_dir.h"

namespace {

const timespec kOldTime{1357603503, 123456789};

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

Result Cli(std::vector<std::string> args) {
  args.insert(args.begin(), "vantrolisca-cli");
  auto argv = Argv(args);
  std::ostringstream out, err;
  Result r;
  r.status = CliMain(static_cast<int>(args.size()), argv.data(), out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

std::string Text(const std::string& path) {
  const auto bytes = ReadWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The real binary, its output caught in files; the descriptors in closeFds are
// closed before it starts.
// A `wrapper` command (e.g. faketime and its options) runs it when given.
Result RunBinary(const TempDir& dir, std::vector<std::string> args, const std::vector<int>& closeFds = {},
                 const std::vector<std::string>& wrapper = {}) {
  const std::string outPath = dir.Path("stdout.txt"), errPath = dir.Path("stderr.txt");
  args.insert(args.begin(), VANTROLISCA_CLI_BINARY);
  args.insert(args.begin(), wrapper.begin(), wrapper.end());
  auto argv = Argv(args);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::close(o);
    ::close(e);
    for (int fd : closeFds) ::close(fd);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Result r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Text(outPath);
  r.err = Text(errPath);
  return r;
}

// As RunBinary, with standard error on a pseudo-terminal, read here until
// the last writer closes it (so the writer never waits for room).
Result RunBinaryOnTerminal(const TempDir& dir, std::vector<std::string> args, const std::vector<std::string>& wrapper) {
  Result r;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  const bool ready = master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0;
  const int terminal = ready ? ::open(::ptsname(master), O_RDWR | O_NOCTTY) : -1;
  if (terminal < 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    if (master >= 0) ::close(master);
    return r;
  }
  const std::string outPath = dir.Path("stdout.txt");
  args.insert(args.begin(), VANTROLISCA_CLI_BINARY);
  args.insert(args.begin(), wrapper.begin(), wrapper.end());
  auto argv = Argv(args);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(terminal, 2);
    ::close(o);
    ::close(terminal);
    ::close(master);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  // From here only the child holds the terminal: the read ends (EIO) once it
  // has closed it and its bytes are all read, however late they come.
  ::close(terminal);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      r.err.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Text(outPath);
  return r;
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += {kDigits[p[i] >> 4], kDigits[p[i] & 0xF]};
  return out;
}

bool Repairable(const FixtureRow& r) { return r.Rewritable(); }

// An Info CRC-32 that was true in `before` is true in `after`, at the same
// place, whatever bytes changed. Gives where it is, if the file has one.
std::optional<InfoCrcSite> ExpectInfoCrcKeptTrue(const FixtureRow& row, const std::vector<uint8_t>& before,
                                                 const std::vector<uint8_t>& after) {
  const auto site = FindInfoCrcSite(before);
  EXPECT_EQ(site.has_value(), row.infoCrc) << "the walk and the fixture table disagree on Info's CRC-32";
  if (!site) return site;
  if (!site->True(before)) {
    // A checksum that was already wrong is left as the file had it.
    EXPECT_EQ(Hex(after.data() + site->payloadPos, 4), Hex(before.data() + site->payloadPos, 4));
    return site;
  }
  const auto now = FindInfoCrcSite(after);
  EXPECT_TRUE(now && now->payloadPos == site->payloadPos && now->coveredEnd == site->coveredEnd)
      << "Info or its CRC-32 moved";
  // The value too, least significant byte first, over the rest of Info as it is now.
  const uint32_t crc = site->Computed(after);
  const uint8_t expected[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                               static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
  EXPECT_EQ(Hex(after.data() + site->payloadPos, 4), Hex(expected, 4)) << "the Info CRC-32 is not true";
  return site;
}

// What the window's Run ends with on each fixture.
std::string ExpectedOutcome(const FixtureRow& r, bool checkOnly) {
  if (r.finalised) return "no_repair_needed";
  if (r.Addable()) return checkOnly ? "checked_addable" : "added";
  if (r.durationLength == 0) return "no_duration";
  if (!r.measurable) return "nothing_to_measure";
  return checkOnly ? "checked" : "rewritten";
}

// A batch fails when any of its files does; a check that ends well says 3
// when any file needs repair.
int ExpectedStatus(const std::vector<FixtureRow>& rows, bool checkOnly) {
  bool needsRepair = false;
  for (const auto& r : rows) {
    const std::string o = ExpectedOutcome(r, checkOnly);
    if (o == "no_duration" || o == "nothing_to_measure") return 1;
    needsRepair = needsRepair || o == "checked" || o == "checked_addable";
  }
  return checkOnly && needsRepair ? 3 : 0;
}

std::string ExpectedMessage(const std::string& outcome) {
  if (outcome == "rewritten") return "書き換えました";
  if (outcome == "added") return "Durationを書き込みました";
  if (outcome == "no_repair_needed") return "時間情報を書き換える必要はありません";
  if (outcome == "checked") return "時間情報を書き換える必要があります";
  if (outcome == "checked_addable") return "Durationを書き込む必要があります";
  return "再生時間を取得できませんでした";
}

bool EndsWell(const std::string& outcome) {
  return outcome == "rewritten" || outcome == "added" || outcome == "no_repair_needed" || outcome == "checked" ||
         outcome == "checked_addable" || outcome == "already_correct" || outcome == "restored";
}

// Text output is English: nothing outside ASCII but what a path brings.
bool Ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Each file's text line, from standard output when it ended well and from
// standard error, after the program's name, when it did not.
std::map<std::string, std::string> LinesByPath(const Result& r, const std::vector<std::string>& paths) {
  std::map<std::string, std::string> lines;
  const std::string me = "vantrolisca-cli: ";
  for (const auto& [text, fromErr] : {std::pair{r.out, false}, std::pair{r.err, true}}) {
    for (std::string line : Lines(text)) {
      if (fromErr) {
        EXPECT_EQ(line.rfind(me, 0), 0u) << line;
        line = line.substr(me.size());
      }
      for (const auto& p : paths)
        if (line.rfind(p + ": ", 0) == 0) {
          EXPECT_EQ(lines.count(p), 0u) << "two lines for " << p;
          lines[p] = (fromErr ? "E" : "O") + line.substr(p.size());
        }
    }
  }
  return lines;
}

class CliFiles : public ::testing::Test {
 protected:
  // Copies of the fixtures that pass the filter, with an old modification time.
  std::vector<std::string> Copy(bool (*keep)(const FixtureRow&) = nullptr) {
    std::vector<std::string> paths;
    rows.clear();
    for (const auto& row : LoadFixtureRows()) {
      if (keep != nullptr && !keep(row)) continue;
      paths.push_back(CopyOne(row.file));
      rows.push_back(row);
    }
    return paths;
  }
  std::string CopyOne(const std::string& file) {
    const std::string path = dir.Path(file);
    CopyFile(std::string(VANTROLISCA_FIXTURES) + "/" + file, path);
    SetMTime(path, kOldTime);
    originals[path] = ReadWholeFile(path);
    return path;
  }
  static std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& files) {
    head.insert(head.end(), files.begin(), files.end());
    return head;
  }

  TempDir dir;
  std::vector<FixtureRow> rows;
  std::map<std::string, std::vector<uint8_t>> originals;
};

const JsonValue& Field(const JsonValue& v, const char* key) {
  static const JsonValue kMissing;
  const JsonValue* f = v.Get(key);
  EXPECT_NE(f, nullptr) << key;
  return f ? *f : kMissing;
}

TEST_F(CliFiles, FixBatchAsJsonMeetsTheExpectations) {
  const auto paths = Copy();
  const Result r = Cli(Args({"fix", "--json"}, paths));
  EXPECT_EQ(r.status, ExpectedStatus(rows, false));
  // Every file's object on standard output; the failures also said on standard error.
  const auto errors = LinesByPath(r, paths);
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const FixtureRow& row = rows[i];
    const std::string& path = paths[i];
    SCOPED_TRACE(row.file);
    const auto parsed = JsonReader::Parse(lines[i]);
    ASSERT_TRUE(parsed) << lines[i];
    const JsonValue& v = *parsed;
    ASSERT_EQ(v.members.size(), 29u);
    const std::string outcome = ExpectedOutcome(row, false);
    EXPECT_EQ(Field(v, "path").text, path);
    EXPECT_EQ(Field(v, "command").text, "fix");
    EXPECT_EQ(Field(v, "outcome").text, outcome);
    EXPECT_EQ(Field(v, "ok").boolean, outcome == "rewritten" || outcome == "added" || outcome == "no_repair_needed");
    EXPECT_EQ(errors.count(path), Field(v, "ok").boolean ? 0u : 1u);
    // Japanese only among the messages.
    for (const char* key : {"detail", "stored_text", "measured_text", "reason", "outcome"})
      EXPECT_TRUE(Ascii(Field(v, key).text)) << key;
    EXPECT_TRUE(SameTime(MTime(path), kOldTime));
    EXPECT_TRUE(Field(v, "output_path").IsNull());
    EXPECT_TRUE(Field(v, "output_made").IsNull());
    const auto& messages = Field(v, "messages").items;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, ExpectedMessage(outcome));

    // A finished file is measured and shown too.
    const bool found = row.durationLength != 0;
    if (row.finalised && row.measurable) {
      EXPECT_EQ(Field(v, "measured_ticks").text, std::to_string(row.expectedLastTime));
    }
    if (found) {
      EXPECT_EQ(Field(v, "duration_pos").text, std::to_string(row.durationPos));
      EXPECT_EQ(Field(v, "duration_length").text, std::to_string(row.durationLength));
      EXPECT_EQ(Field(v, "old_bytes").text, Hex(row.durationBytes.data(), row.durationBytes.size()));
      EXPECT_EQ(Field(v, "timecode_scale").text, std::to_string(row.timecodeScale));
    } else if (outcome != "added") {
      for (const char* key :
           {"measured_ticks", "measured_ticks_exact", "measured_seconds", "stored_seconds", "timecode_scale",
            "duration_pos", "duration_length", "old_bytes", "new_bytes", "room", "region_pos"})
        EXPECT_TRUE(Field(v, key).IsNull()) << key;
    }

    // The latest of the tracks' ends is the measured time, and comes from where
    // the independent walker says.
    if (outcome == "added" || outcome == "rewritten") {
      const std::map<std::string, std::string> from{{"BlockDuration", "block_duration"},
                                                    {"DefaultDuration", "default_duration"},
                                                    {"Codec", "codec"},
                                                    {"FrameInterval", "frame_interval"},
                                                    {"Cue", "cue"},
                                                    {"none", "none"}};
      double latest = -1;
      std::string latestFrom;
      for (const auto& e : Field(v, "ends").items) {
        if (Field(e, "end_seconds").number > latest) latestFrom = Field(e, "from").text;
        latest = std::max(latest, Field(e, "end_seconds").number);
      }
      EXPECT_NEAR(latest * 1e9 / row.timecodeScale, row.expectedLastTime, 0.5);
      EXPECT_EQ(latestFrom, from.at(row.latestEndFrom));
    }

    const auto after = ReadWholeFile(path);
    const auto& before = originals[path];
    const std::string info = path + ".Vantrolisca";
    if (outcome == "added") {
      // The room and region the independent walker found; the bytes before and after.
      EXPECT_EQ(Field(v, "room").text, row.roomKind);
      const uint64_t at = row.roomPos.value_or(0), length = row.roomLength.value_or(0);
      EXPECT_EQ(Field(v, "region_pos").text, std::to_string(at));
      EXPECT_EQ(Field(v, "region_length").text, std::to_string(length));
      ASSERT_EQ(after.size(), before.size());
      EXPECT_EQ(Field(v, "region_old_bytes").text, Hex(before.data() + at, length));
      EXPECT_EQ(Field(v, "region_new_bytes").text, Hex(after.data() + at, length));
      for (uint64_t d : DiffOffsets(before, after)) EXPECT_TRUE(d >= at && d < at + length) << "byte " << d;
      EXPECT_TRUE(Field(v, "old_bytes").IsNull());
      EXPECT_TRUE(Field(v, "stored_seconds").IsNull());
      EXPECT_EQ(Field(v, "measured_ticks").text, std::to_string(row.expectedLastTime));
      EXPECT_TRUE(Field(v, "backup_made").boolean);
      continue;
    }
    if (outcome != "rewritten") {
      EXPECT_EQ(after, before);
      EXPECT_FALSE(Field(v, "written").boolean);
      EXPECT_FALSE(Field(v, "backup_made").boolean);
      EXPECT_FALSE(FileFound(info));
      continue;
    }
    EXPECT_EQ(Field(v, "measured_ticks").text, std::to_string(row.expectedLastTime));
    EXPECT_EQ(Field(v, "measured_ticks_exact").number, row.expectedLastTime);  // these fixtures end on a tick
    EXPECT_DOUBLE_EQ(Field(v, "measured_seconds").number, row.expectedLastTime * (row.timecodeScale / 1e9));
    EXPECT_TRUE(Field(v, "written").boolean);
    EXPECT_TRUE(Field(v, "backup_made").boolean);
    // The payload holds the measured time as a float of the same width, and
    // nothing moved but the payload (and an Info CRC-32 kept true).
    ASSERT_EQ(after.size(), before.size());
    const uint8_t* payload = after.data() + row.durationPos;
    EXPECT_NEAR(DecodeBEFloat(payload, row.durationLength), row.expectedLastTime, row.expectedLastTime * 1e-6);
    uint8_t expected[8];
    NewDurationBytes(row.expectedLastTime, row.durationLength, expected);
    EXPECT_EQ(Hex(payload, row.durationLength), Hex(expected, row.durationLength));
    EXPECT_EQ(Field(v, "new_bytes").text, Hex(expected, row.durationLength));
    const auto crc = ExpectInfoCrcKeptTrue(row, before, after);
    for (uint64_t at : DiffOffsets(before, after)) {
      const bool inPayload = at >= row.durationPos && at < row.durationPos + row.durationLength;
      const bool inCrc = crc && at >= crc->payloadPos && at < crc->payloadPos + 4;
      EXPECT_TRUE(inPayload || inCrc) << "byte " << at << " changed";
    }
    // The backup holds the bytes from before.
    const auto saved = BackupBody(ReadWholeFile(info));
    ASSERT_GE(saved.size(), row.durationLength);
    EXPECT_EQ(Hex(saved.data() + saved.size() - row.durationLength, row.durationLength),
              Hex(row.durationBytes.data(), row.durationBytes.size()));
  }
}

TEST_F(CliFiles, CheckBatchWritesNothingAndSaysWhatItFound) {
  const auto paths = Copy();
  const Result r = Cli(Args({"check"}, paths));
  EXPECT_EQ(r.status, ExpectedStatus(rows, true));
  EXPECT_TRUE(Ascii(r.out) && Ascii(r.err));
  const auto lines = LinesByPath(r, paths);
  ASSERT_EQ(lines.size(), rows.size());
  std::map<std::string, std::string> lineOf;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].file);
    EXPECT_EQ(ReadWholeFile(paths[i]), originals[paths[i]]);
    EXPECT_TRUE(SameTime(MTime(paths[i]), kOldTime));
    EXPECT_FALSE(FileFound(paths[i] + ".Vantrolisca"));
    const std::string& line = lines.at(paths[i]);
    EXPECT_EQ(line[0], EndsWell(ExpectedOutcome(rows[i], true)) ? 'O' : 'E') << line;
    lineOf[rows[i].file] = line;
  }
  EXPECT_EQ(lineOf["gst_killed.mkv"],
            "O: measured 0:00:02.602, stored 0:00:00.000: checked: Duration would be rewritten");
  EXPECT_EQ(lineOf["ffmpeg_webm_cut_clustersize.webm"],
            "O: measured 0:00:03.007, stored 0:00:03.408: checked: Duration would be rewritten");
  // A finished file is measured too, and its muxer's Duration agrees with it.
  EXPECT_EQ(lineOf["ffmpeg_mkv.mkv"], "O: measured 0:00:03.400, stored 0:00:03.400: no repair needed");
  EXPECT_EQ(lineOf["ffmpeg_pipe.mkv"], "O: measured 0:00:03.400, stored none: checked: a Duration would be added");
  // Cut in the last Cluster's first block: the Cluster before ends the play time.
  EXPECT_EQ(lineOf["ffmpeg_mkv_cut_firstblockheader.mkv"],
            "O: measured 0:00:03.200, stored 0:00:03.400: checked: Duration would be rewritten");
}

TEST_F(CliFiles, FixThenCheckThenRestoreGivesTheOriginalsBack) {
  const auto paths = Copy(Repairable);
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(Cli(Args({"fix"}, paths)).status, 0);
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(rows[i].file);
    ExpectInfoCrcKeptTrue(rows[i], originals[paths[i]], ReadWholeFile(paths[i]));
  }

  // Repaired files need nothing more, and check says so, apart from the ones that need repair.
  const Result checked = Cli(Args({"check", "--json"}, paths));
  EXPECT_EQ(checked.status, 0);
  for (const auto& line : Lines(checked.out)) {
    const auto v = JsonReader::Parse(line);
    ASSERT_TRUE(v) << line;
    EXPECT_EQ(Field(*v, "outcome").text, "already_correct") << line;
  }
  // A check never writes, and does not say it wrote nothing.
  for (const auto& line : Lines(Cli(Args({"check"}, paths)).out))
    EXPECT_TRUE(line.ends_with(": Duration already matches")) << line;
  const Result again = Cli(Args({"fix"}, paths));
  EXPECT_EQ(again.status, 0);
  for (const auto& line : Lines(again.out))
    EXPECT_TRUE(line.ends_with(": Duration already matches, nothing written")) << line;

  for (int round = 0; round < 2; ++round) {  // restoring twice is like restoring once
    const Result restored = Cli(Args({"restore"}, paths));
    EXPECT_EQ(restored.status, 0);
    const auto lines = Lines(restored.out);
    ASSERT_EQ(lines.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(lines[i], paths[i] + ": restored");
      const auto after = ReadWholeFile(paths[i]);
      ExpectInfoCrcKeptTrue(rows[i], originals[paths[i]], after);
      EXPECT_EQ(after, originals[paths[i]]) << paths[i];
      EXPECT_TRUE(SameTime(MTime(paths[i]), kOldTime));
      EXPECT_TRUE(FileFound(paths[i] + ".Vantrolisca"));
    }
  }
}

TEST_F(CliFiles, ExitStatusIsOneWhenAnyFileFailsAndTheBatchGoesOn) {
  struct Case {
    std::vector<std::string> head;
    std::vector<std::string> files;
    int status;
  };
  const Case cases[] = {
      {{"check"}, {"ffmpeg_mkv.mkv", "mkvmerge_webm.webm"}, 0},  // nothing to do
      {{"check"}, {"gst_killed.mkv", "ffmpeg_mkv.mkv"}, 3},      // one needs repair
      {{"fix"}, {"ffmpeg_mkv.mkv", "mkvmerge_webm.webm"}, 0},
      {{"check"}, {"gst_killed.mkv", "ffmpeg_pipe.mkv"}, 3},  // no Duration, but room for one
      {{"check", "--json"}, {"ffmpeg_pipe.mkv"}, 3},
      {{"check"}, {"gst_killed.mkv", "codec/codec_no_whole_block.mkv"}, 1},  // nothing to measure
      {{"fix"}, {"codec/codec_no_whole_block.mkv", "gst_killed.mkv"}, 1},
      {{"restore"}, {"gst_killed.mkv"}, 1},  // no info file
      {{"restore", "--json"}, {"ffmpeg_mkv.mkv"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.head) + testing::PrintToString(c.files));
    TempDir fresh;
    std::vector<std::string> paths;
    for (const auto& f : c.files) {
      paths.push_back(fresh.Path(f.substr(f.rfind('/') + 1)));
      CopyFile(std::string(VANTROLISCA_FIXTURES) + "/" + f, paths.back());
    }
    const Result r = Cli(Args(c.head, paths));
    EXPECT_EQ(r.status, c.status);
    const bool json = c.head.size() > 1;
    EXPECT_EQ(json ? Lines(r.out).size() : LinesByPath(r, paths).size(), paths.size());
  }
  // A failing file first does not stop the batch: the file after it was fixed.
  TempDir fresh;
  const std::string bad = fresh.Path("codec_no_whole_block.mkv"), good = fresh.Path("gst_killed.mkv");
  CopyFile(std::string(VANTROLISCA_FIXTURES) + "/codec/codec_no_whole_block.mkv", bad);
  CopyFile(std::string(VANTROLISCA_FIXTURES) + "/gst_killed.mkv", good);
  EXPECT_EQ(Cli({"fix", bad, good}).status, 1);
  EXPECT_TRUE(FileFound(good + ".Vantrolisca"));
}

TEST_F(CliFiles, DirectoryMissingFileAndNonMatroskaAreErrorsOfTheirOwn) {
  const std::string first = CopyOne("gst_killed.mkv");
  const std::string folder = dir.Path("folder");
  std::filesystem::create_directory(folder);
  CopyFile(first, folder + "/inside.mkv");
  const std::string missing = dir.Path("missing.mkv");
  const std::string text = dir.Path("notes.txt");
  WriteFile(text, {'h', 'e', 'l', 'l', 'o'});
  const std::string last = CopyOne("mkvmerge_cut_blockdata.mkv");

  const Result r = Cli({"fix", first, folder, missing, text, last});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              first + ": measured 0:00:02.602, stored 0:00:00.000: fixed, backup made",
                              last + ": measured 0:00:03.000, stored 0:00:03.400: fixed, backup made",
                          }));
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{
                "vantrolisca-cli: " + folder + ": is a directory, skipped (name the files in it, e.g. DIR/*.mkv)",
                "vantrolisca-cli: " + missing + ": not opened: No such file or directory",
                "vantrolisca-cli: " + text + ": not a Matroska file",
            }));
  EXPECT_FALSE(FileFound(folder + ".Vantrolisca"));
  EXPECT_FALSE(FileFound(folder + "/inside.mkv.Vantrolisca"));  // no walk into the folder
  EXPECT_FALSE(FileFound(missing));

  const Result restore = Cli({"restore", "--json", missing, folder});
  EXPECT_EQ(restore.status, 1);
  const auto lines = Lines(restore.out);
  ASSERT_EQ(lines.size(), 2u);
  const auto a = JsonReader::Parse(lines[0]), b = JsonReader::Parse(lines[1]);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Field(*a, "outcome").text, "info_missing");
  EXPECT_EQ(Field(*a, "messages").items.at(0).text, "情報ファイルがありません");
  EXPECT_EQ(Field(*b, "outcome").text, "is_directory");
  EXPECT_FALSE(Field(*b, "ok").boolean);
  EXPECT_TRUE(Field(*b, "messages").items.empty());
}

// An added Duration says whether this run made the backup, as a rewrite does.
TEST_F(CliFiles, AnAdditionSaysWhereItsBackupIs) {
  const std::string path = CopyOne("ffmpeg_pipe.mkv");
  const Result first = Cli({"fix", path});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, path + ": measured 0:00:03.400, stored none: Duration added, backup made\n");
  ASSERT_EQ(Cli({"restore", path}).status, 0);
  const Result again = Cli({"fix", path});
  EXPECT_EQ(again.out, path + ": measured 0:00:03.400, stored none: Duration added, earlier backup kept\n");
}

// A device or a FIFO is refused before it is opened (a FIFO would block a
// read): its own outcome, a failure, by every command.
TEST_F(CliFiles, NotARegularFileIsSaidAsSuch) {
  const std::string fifo = dir.Path("pipe.webm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const char* command : {"check", "fix", "restore"}) {
    SCOPED_TRACE(command);
    const Result r = Cli({command, "/dev/null", fifo});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(r.err),
              (std::vector<std::string>{
                  "vantrolisca-cli: /dev/null: not a regular file (a device, FIFO or socket), not opened",
                  "vantrolisca-cli: " + fifo + ": not a regular file (a device, FIFO or socket), not opened",
              }));
    const Result json = Cli({"--json", command, fifo});
    EXPECT_EQ(json.status, 1);
    const auto v = JsonReader::Parse(Lines(json.out).at(0));
    ASSERT_TRUE(v) << json.out;
    EXPECT_EQ(Field(*v, "outcome").text, "not_regular_file");
    EXPECT_FALSE(Field(*v, "ok").boolean);
    EXPECT_TRUE(Field(*v, "reason").IsNull());
    EXPECT_EQ(Field(*v, "messages").items.at(0).text, "通常のファイルではありません");
  }
  EXPECT_FALSE(FileFound(fifo + ".Vantrolisca"));
}

TEST_F(CliFiles, RestoreAsJsonNamesTheBytesPutBack) {
  const std::string path = CopyOne("mkvmerge_blockgroups_cut_blockdata.mkv");
  ASSERT_EQ(Cli({"fix", path}).status, 0);
  const Result r = Cli({"restore", "--json", path});
  EXPECT_EQ(r.status, 0);
  const auto v = JsonReader::Parse(r.out.substr(0, r.out.size() - 1));
  ASSERT_TRUE(v) << r.out;
  EXPECT_EQ(Field(*v, "outcome").text, "restored");
  EXPECT_EQ(Field(*v, "duration_pos").text, "4250");
  EXPECT_EQ(Field(*v, "duration_length").text, "4");
  EXPECT_EQ(Field(*v, "new_bytes").text, "45548000");
  EXPECT_TRUE(Field(*v, "old_bytes").IsNull());
  EXPECT_TRUE(Field(*v, "measured_ticks").IsNull());
  EXPECT_TRUE(Field(*v, "written").boolean);
  EXPECT_EQ(ReadWholeFile(path), originals[path]);
}

TEST_F(CliFiles, NoKeepTimeLetsTheWriteSetTheTime) {
  const std::string path = CopyOne("gst_cut_blockdata.mkv");
  EXPECT_EQ(Cli({"fix", "--no-keep-time", path}).status, 0);
  EXPECT_FALSE(SameTime(MTime(path), kOldTime));
  EXPECT_GT(MTime(path).tv_sec, kOldTime.tv_sec);
  SetMTime(path, kOldTime);
  EXPECT_EQ(Cli({"restore", path, "--no-keep-time"}).status, 0);
  EXPECT_FALSE(SameTime(MTime(path), kOldTime));
  EXPECT_EQ(ReadWholeFile(path), originals[path]);
}

TEST_F(CliFiles, LogLinesGoToStandardErrorWithAPrefix) {
  const std::string path = CopyOne("gst_killed.mkv");
  const Result r = Cli({"check", "--log", path});
  EXPECT_EQ(r.status, 3);  // it needs repair
  EXPECT_EQ(Lines(r.out).size(), 1u);
  const auto log = Lines(r.err);
  for (const auto& line : log) EXPECT_EQ(line.rfind("log: ", 0), 0u) << line;
  for (const char* want : {"log: Cluster Timecode 2002", "log: lgLastTime =2602", "log: Duration ED",
                           "log: 確認のみ: ファイルは書き換えていません"})
    EXPECT_NE(std::find(log.begin(), log.end(), want), log.end()) << want;
}

TEST(CliUsage, ErrorsHelpAndVersion) {
  const std::vector<std::string> usageErrors[] = {
      {},
      {"--json"},
      {"check"},
      {"frobnicate", "a.mkv"},
      {"--bogus", "check", "a.mkv"},
      {"check", "a.mkv", "-x"},
      {"Fix", "a.mkv"},
      // --output names the copy of one FILE to fix.
      {"fix", "a.mkv", "--output"},
      {"fix", "--output=", "a.mkv"},
      {"check", "--output", "b.mkv", "a.mkv"},
      {"restore", "--output", "b.mkv", "a.mkv"},
      {"fix", "--output", "b.mkv", "a.mkv", "c.mkv"},
  };
  for (const auto& args : usageErrors) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = Cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("vantrolisca-cli: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos);
  }
  for (const auto& args : {std::vector<std::string>{"--help"}, {"check", "-h", "a.mkv"}, {"--bogus", "--help"}}) {
    const Result r = Cli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: vantrolisca-cli", 0), 0u);
    EXPECT_NE(r.out.find("Exit status"), std::string::npos);
  }
  EXPECT_EQ(Cli({"--version"}).out, "Vantrolisca v0.01 by Quorvel\n");
  EXPECT_EQ(Cli({"-V"}).status, 0);
  // After "--" a name that looks like an option is a file.
  const Result file = Cli({"check", "--", "-no-such-file.mkv"});
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.out, "");
  EXPECT_EQ(file.err, "vantrolisca-cli: -no-such-file.mkv: not opened: No such file or directory\n");
  // A name with a line break still gives one line.
  EXPECT_EQ(Cli({"check", "no\nsuch\tfile.mkv"}).err,
            "vantrolisca-cli: no?such?file.mkv: not opened: No such file or directory\n");
}

TEST_F(CliFiles, BackupFilesFromAGlobAreSkippedWithANote) {
  const std::string video = CopyOne("gst_killed.mkv");
  ASSERT_EQ(Cli({"fix", video}).status, 0);
  // A video that happens to carry the name is still a video.
  const std::string named = CopyOne("gst_cut_blockdata.mkv");
  std::filesystem::rename(named, named + ".Vantrolisca");
  for (const char* command : {"check", "fix", "restore"}) {
    SCOPED_TRACE(command);
    const Result r = Cli({command, video + ".Vantrolisca", video});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Lines(r.out).size(), 1u);
    EXPECT_EQ(r.out.rfind(video + ": ", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "vantrolisca-cli: " + video + ".Vantrolisca: a backup of Vantrolisca (info file), skipped\n");
  }
  const Result v = Cli({"check", named + ".Vantrolisca"});
  EXPECT_EQ(v.status, 3);
  EXPECT_EQ(v.err, "");

  // Under --json every name has its object, the skipped backup too; it does
  // not count in the exit status.
  const Result mixed = Cli({"check", "--json", video + ".Vantrolisca", video});
  EXPECT_EQ(mixed.status, 3);  // restored above: it needs repair again
  const auto objects = Lines(mixed.out);
  ASSERT_EQ(objects.size(), 2u) << mixed.out;
  const auto skipped = JsonReader::Parse(objects[0]), checked = JsonReader::Parse(objects[1]);
  ASSERT_TRUE(skipped && checked);
  EXPECT_EQ(Field(*skipped, "path").text, video + ".Vantrolisca");
  EXPECT_EQ(Field(*skipped, "outcome").text, "skipped_backup");
  EXPECT_FALSE(Field(*skipped, "ok").boolean);
  EXPECT_FALSE(Field(*skipped, "written").boolean);
  EXPECT_EQ(skipped->members.size(), 29u);
  EXPECT_EQ(Field(*checked, "outcome").text, "checked");
}

// Naming only backups (restore a.mkv.Vantrolisca, a natural slip) did
// nothing: a usage error, not a success a script would believe.
TEST_F(CliFiles, OnlyBackupsNamedIsAUsageError) {
  const std::string video = CopyOne("gst_killed.mkv");
  ASSERT_EQ(Cli({"fix", video}).status, 0);
  const auto fixed = ReadWholeFile(video);
  const std::string backup = video + ".Vantrolisca";
  for (const char* command : {"check", "fix", "restore"}) {
    SCOPED_TRACE(command);
    const Result r = Cli({command, backup});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(r.err), (std::vector<std::string>{
                                "vantrolisca-cli: " + backup + ": a backup of Vantrolisca (info file), skipped",
                                "vantrolisca-cli: no video named, only backups of Vantrolisca: name the videos "
                                "they belong to",
                                "Try 'vantrolisca-cli --help'.",
                            }));
    const Result json = Cli({"--json", command, backup, backup});
    EXPECT_EQ(json.status, 2);
    const auto lines = Lines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    for (const auto& line : lines) {
      const auto o = JsonReader::Parse(line);
      ASSERT_TRUE(o) << line;
      EXPECT_EQ(Field(*o, "outcome").text, "skipped_backup");
      EXPECT_EQ(Field(*o, "command").text, command);
      EXPECT_FALSE(Field(*o, "ok").boolean);
    }
    EXPECT_EQ(ReadWholeFile(video), fixed);  // the restore did not happen
  }
}

// fix --output COPY FILE: the copy written and named, FILE left as it was,
// in text and JSON; both spellings of the option.
TEST(CliOutput, WritesARepairedCopy) {
  TempDir dir;
  const std::string video = dir.Path("a.webm");
  CopyFile(std::string(VANTROLISCA_FIXTURES) + "/js/mediabunny_append_killed.webm", video);
  const auto original = ReadWholeFile(video);
  const Result text = Cli({"fix", "--output", dir.Path("b.webm"), video});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, video + ": measured 0:00:01.000, stored none: repaired copy written to " + dir.Path("b.webm") +
                          ", the file left as it was\n");
  const Result json = Cli({"--json", "fix", "--output=" + dir.Path("c.webm"), video});
  EXPECT_EQ(json.status, 0) << json.err;
  const auto v = JsonReader::Parse(Lines(json.out).at(0));
  ASSERT_TRUE(v);
  EXPECT_EQ(Field(*v, "outcome").text, "copied");
  EXPECT_EQ(Field(*v, "output_path").text, dir.Path("c.webm"));
  EXPECT_TRUE(Field(*v, "output_made").boolean);
  EXPECT_FALSE(Field(*v, "written").boolean);
  EXPECT_TRUE(Field(*v, "backup_path").IsNull());
  EXPECT_EQ(ReadWholeFile(dir.Path("b.webm")), ReadWholeFile(dir.Path("c.webm")));
  EXPECT_EQ(ReadWholeFile(video), original);
  // Not over a file: the copy's name taken.
  const Result again = Cli({"fix", "--output", dir.Path("b.webm"), video});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "vantrolisca-cli: " + video +
                           ": measured 0:00:01.000, stored none: repaired copy not written, the file left as it "
                           "was: File exists\n");
  // Without it, the message names the option.
  const Result plain = Cli({"fix", video});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("no room for a Duration in place (fix --output COPY FILE writes a repaired copy)"),
            std::string::npos)
      << plain.err;
}

TEST(CliUsage, HelpListsEveryOutcomeAsItEnds) {
  const std::string help = Cli({"--help"}).out;
  for (RunOutcome o : AllRunOutcomes()) {
    const std::string name = std::string("  ") + Describe(o).name + " ";
    const auto at = help.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    const std::string line = help.substr(at, help.find('\n', at) - at);
    EXPECT_NE(line.find(Describe(o).endedWell ? "ends well" : "failure"), std::string::npos) << line;
  }
  EXPECT_NE(help.find("  3  check only"), std::string::npos);
  // Which commands meet each: as the README's table says.
  const auto commandsOf = [&help](const std::string& name) {
    const auto at = help.find("  " + name + " ");
    if (at == std::string::npos) return std::string("(not listed)");
    const std::string line = help.substr(at, help.find('\n', at) - at);
    const auto comma = line.find(", ");
    return line.substr(comma + 2, line.find(':', comma) - comma - 2);
  };
  EXPECT_EQ(commandsOf("no_file_name"), "all");
  EXPECT_EQ(commandsOf("not_regular_file"), "all");
  EXPECT_EQ(commandsOf("file_changed"), "check and fix");
  EXPECT_EQ(commandsOf("backup_failed"), "fix");
  EXPECT_EQ(commandsOf("checked"), "check");
  EXPECT_EQ(commandsOf("skipped_backup"), "all");
  EXPECT_TRUE(Ascii(help));
}

TEST_F(CliFiles, BinaryKeepsTraceLinesOffStandardOutput) {
  const auto paths = Copy();
  const Result r = RunBinary(dir, Args({"--json", "fix"}, paths));
  EXPECT_EQ(r.status, ExpectedStatus(rows, false));
  // Not a terminal: no progress bar, only the failed files' lines.
  for (const auto& line : Lines(r.err)) EXPECT_EQ(line.rfind("vantrolisca-cli: ", 0), 0u) << line;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), paths.size()) << r.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto v = JsonReader::Parse(lines[i]);
    ASSERT_TRUE(v) << lines[i];
    EXPECT_EQ(Field(*v, "outcome").text, ExpectedOutcome(rows[i], false));
  }

  const size_t fixed = static_cast<size_t>(std::find_if(rows.begin(), rows.end(), Repairable) - rows.begin());
  ASSERT_LT(fixed, paths.size());
  const std::string good = paths[fixed];
  EXPECT_EQ(RunBinary(dir, {"restore", good}).status, 0);
  EXPECT_EQ(RunBinary(dir, {"check", good}).status, 3);
  const Result version = RunBinary(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Vantrolisca v0.01 by Quorvel\n");
  const Result usage = RunBinary(dir, {"repair", good});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
}

TEST_F(CliFiles, BinaryWithClosedStandardStreamsWritesOnlyTheDuration) {
  // A video opened as fd 1 or 2 would receive trace or log lines.
  const FixtureRow row = [] {
    for (const auto& r : LoadFixtureRows())
      if (r.file == "gst_killed.mkv") return r;
    return FixtureRow{};
  }();
  const std::string path = CopyOne(row.file);
  EXPECT_EQ(RunBinary(dir, {"--log", "fix", path}, {1, 2}).status, 0);
  const auto after = ReadWholeFile(path);
  ASSERT_EQ(after.size(), originals[path].size());
  for (uint64_t at : DiffOffsets(originals[path], after))
    EXPECT_TRUE(at >= row.durationPos && at < row.durationPos + row.durationLength) << at;
  EXPECT_EQ(DecodeBEFloat(after.data() + row.durationPos, 8), 2602.0);
  // Restore writes log lines once the video is open for writing.
  EXPECT_EQ(RunBinary(dir, {"--log", "restore", path}, {1, 2}).status, 0);
  EXPECT_EQ(ReadWholeFile(path), originals[path]);
}

// What a user of the command line sees when the video is not free: a
// GStreamer recording at work on it, or another command holding it (here
// this test). Exit status 4, the reason on standard error, nothing written.
TEST_F(CliFiles, BinaryLeavesARecordingAndAHeldVideoAlone) {
  using namespace std::chrono_literals;
  const std::string recording = dir.Path("live.mkv");
  const pid_t gst = ::fork();
  if (gst == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) ::dup2(null, fd);
    ::execlp("gst-launch-1.0", "gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "!",
             "video/x-raw,width=64,height=48,framerate=25/1", "!", "jpegenc", "!", "matroskamux", "!", "filesink",
             ("location=" + recording).c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // GStreamer's first start on a machine builds its plugin registry: a bound
  // far beyond it, left as soon as the recording has begun.
  struct stat st {};
  const auto until = std::chrono::steady_clock::now() + 60s;
  while ((::stat(recording.c_str(), &st) != 0 || st.st_size == 0) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  const Result live = RunBinary(dir, {"fix", recording});
  const Result looked = RunBinary(dir, {"check", recording});
  ::kill(gst, SIGKILL);
  ::waitpid(gst, nullptr, 0);
  ASSERT_GT(st.st_size, 0) << "gst-launch-1.0 wrote nothing";
  EXPECT_EQ(live.status, 4) << live.err;
  EXPECT_NE(live.err.find(": another process is writing the file, nothing written: gst-launch-1.0 (pid " +
                          std::to_string(gst) + ")"),
            std::string::npos)
      << live.err;
  EXPECT_FALSE(FileFound(recording + ".Vantrolisca"));
  // A check writes nothing in any case: it only says why it gives no verdict.
  EXPECT_EQ(looked.status, 4) << looked.err;
  EXPECT_NE(looked.err.find(recording + ": another process is writing the file: gst-launch-1.0 (pid "),
            std::string::npos)
      << looked.err;

  const std::string held = CopyOne("gst_killed.mkv");
  CommandLock lock;
  ASSERT_EQ(lock.Take(held, 0ms), LockResult::Taken);
  const Result busy = RunBinary(dir, {"--json", "fix", held});
  EXPECT_EQ(busy.status, 4);
  const auto v = JsonReader::Parse(Lines(busy.out).at(0));
  ASSERT_TRUE(v) << busy.out;
  EXPECT_EQ(Field(*v, "outcome").text, "busy");
  EXPECT_NE(busy.err.find(held + ": waiting for another run of Vantrolisca on this file"), std::string::npos)
      << busy.err;
  EXPECT_EQ(ReadWholeFile(held), originals[held]);
  // A failure of another kind among them is a failure.
  EXPECT_EQ(RunBinary(dir, {"check", held, dir.Path("missing.mkv")}).status, 1);
  lock.Release();
  EXPECT_EQ(RunBinary(dir, {"check", held}).status, 3);  // free again: it needs repair
}

// A fix clears the hidden temporaries a faulted run left in the video's
// folder long ago (here: two days on, by faketime), its own and nothing
// else; a check removes nothing.
TEST_F(CliFiles, BinaryFixRemovesItsOwnStaleTemporariesAndNothingElse) {
#if defined(__SANITIZE_ADDRESS__)
  // faketime's preload and the sanitizer's runtime cannot both come first; the
  // normal build runs it.
  GTEST_SKIP() << "faketime cannot preload into a sanitized executable";
#endif
  ASSERT_EQ(std::system("faketime -f +0 true"), 0) << "faketime is in scripts/install-deps.sh";
  const std::string path = CopyOne("gst_killed.mkv");
  const std::string stale = ".Vantrolisca-abcd0123.tmp";
  const std::vector<std::string> others = {".Vantrolisca-abcd0123.tmp.keep", ".vantrolisca-abcd0123.tmp",
                                           ".Vantrolisca-ABCD0123.tmp", "notes.txt"};
  for (const auto& name : others) WriteFile(dir.Path(name), {1});
  WriteFile(dir.Path(stale), {1});
  ASSERT_EQ(::symlink("notes.txt", dir.Path(".Vantrolisca-link0000.tmp").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.Path(".Vantrolisca-fold0000.tmp").c_str(), 0755), 0);
  ::setenv("NO_FAKE_STAT", "1", 1);  // the files' own times as they are
  const std::vector<std::string> later = {"faketime", "-f", "+2d"};
  EXPECT_EQ(RunBinary(dir, {"check", path}, {}, later).status, 3);
  EXPECT_TRUE(FileFound(dir.Path(stale))) << "a check removed it";
  const Result fix = RunBinary(dir, {"--log", "fix", path}, {}, later);
  EXPECT_EQ(fix.status, 0) << fix.err;
  EXPECT_NE(fix.err.find("log: 古い一時ファイルを削除しました: " + stale), std::string::npos) << fix.err;
  EXPECT_FALSE(FileFound(dir.Path(stale)));
  for (const auto& name : others) EXPECT_TRUE(FileFound(dir.Path(name))) << name;
  struct stat st {};
  EXPECT_EQ(::lstat(dir.Path(".Vantrolisca-link0000.tmp").c_str(), &st), 0);  // a link is never ours
  EXPECT_EQ(::lstat(dir.Path(".Vantrolisca-fold0000.tmp").c_str(), &st), 0);
  ::unsetenv("NO_FAKE_STAT");
}

// A bare name (no folder) names a video in the current folder: its stale
// temporaries are swept there too.
TEST_F(CliFiles, BinaryFixSweepsTheCurrentFolderForABareName) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "faketime cannot preload into a sanitized executable";
#endif
  ASSERT_EQ(std::system("faketime -f +0 true"), 0) << "faketime is in scripts/install-deps.sh";
  CopyOne("gst_killed.mkv");
  const std::string stale = ".Vantrolisca-abcd0123.tmp";
  WriteFile(dir.Path(stale), {1});
  ::setenv("NO_FAKE_STAT", "1", 1);
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(dir.Path("").c_str()), 0);
  const Result fix = RunBinary(dir, {"fix", "gst_killed.mkv"}, {}, {"faketime", "-f", "+2d"});
  ASSERT_EQ(::chdir(here), 0);
  ::unsetenv("NO_FAKE_STAT");
  EXPECT_EQ(fix.status, 0) << fix.err;
  EXPECT_FALSE(FileFound(dir.Path(stale)));
}

// The progress bar is drawn on standard error, and only when that is a
// terminal and the file has taken long; standard output never carries it.
// faketime sets the binary's clock, whatever the machine's speed: each reading
// a second after the last (so every file takes long), or one that stands still.
TEST_F(CliFiles, BinaryDrawsTheBarOnStandardErrorOnlyWhenATerminal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "faketime cannot preload into a sanitized executable";
#endif
  ASSERT_EQ(std::system("faketime -f +0 true"), 0) << "faketime is in scripts/install-deps.sh";
  const std::string path = CopyOne("gst_streamable.mkv");
  const std::vector<std::string> slow = {"faketime", "-f", "+0 i1"};
  const std::vector<std::string> still = {"faketime", "-f", "+0 i0"};
  const struct {
    const char* what;
    const std::vector<std::string>& clock;
    bool errOnTerminal;
    bool bar;
  } cases[] = {
      {"both to files", slow, false, false},
      {"standard error on a terminal", slow, true, true},
      {"on a terminal, no time passing", still, true, false},
  };
  const std::string bar = "measuring [";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = c.errOnTerminal ? RunBinaryOnTerminal(dir, {"check", path}, c.clock)
                                     : RunBinary(dir, {"check", path}, {}, c.clock);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err.find(bar) != std::string::npos, c.bar) << r.err;
    EXPECT_EQ(r.out.find(bar), std::string::npos) << r.out;
  }
}

}  // namespace
