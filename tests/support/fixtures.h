// The committed real-muxer fixtures and what an independent walker found in them
// (tests/fixtures/expected.tsv, written by tests/fixtures/inspect_mkv.py).
#pragma once

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct FixtureRow {
  std::string file;
  bool finalised = false;
  bool segmentSizeUnknown = false;
  bool clusterUnknownSize = false;
  uint32_t timecodeScale = 0;
  uint32_t durationLength = 0;  // 0: no Duration
  uint64_t durationPos = 0;
  std::vector<uint8_t> durationBytes;
  bool infoCrc = false;
  uint64_t lastClusterPos = 0;
  bool measurable = false;  // a block was found in the last Cluster and its time fits 0..2^32-1
  uint32_t expectedLastTime = 0;

  // The whole block whose end is the latest: its end in ticks relative to its
  // Cluster, the position of its SimpleBlock or BlockGroup element, its kind
  // ("SimpleBlock" or "BlockGroup") and where its length came from
  // ("BlockDuration", "DefaultDuration", "Codec", "FrameInterval", "Cue" or
  // "none"). Empty when no whole block was found.
  std::optional<int64_t> latestEnd;
  uint64_t latestEndBlockPos = 0;
  std::string latestEndBlockKind;
  std::string latestEndFrom;

  std::optional<uint64_t> firstClusterPos;
  // Files with no Duration: the room a Duration would take ("info_void",
  // "info_size_field", "top_void", "segment_size_field", "head_void", "gathered" or
  // "none"), and the
  // region of bytes that writing it changes (only when there is a time to
  // write). Empty room kind for files that have a Duration.
  std::string roomKind;
  std::optional<uint64_t> roomPos;
  std::optional<uint64_t> roomLength;
  // Format duration ffprobe reports for the file as committed, in seconds.
  std::optional<double> ffprobeDuration;

  std::string Path() const { return std::string(VANTROLISCA_FIXTURES) + "/" + file; }

  // A measured file with no Duration and room for one: a Run adds it.
  bool Addable() const {
    return !finalised && durationLength == 0 && measurable && !roomKind.empty() && roomKind != "none";
  }
  // A measured file with a Duration: a Run rewrites it.
  bool Rewritable() const { return !finalised && durationLength != 0 && measurable; }
  // A Run writes into it, one way or the other.
  bool Writable() const { return Rewritable() || Addable(); }
};

// A test name from a fixture's file name (letters and digits only).
inline std::string FixtureTestName(const std::string& file) {
  std::string name = file;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

namespace fixture_table {

// The columns expected.tsv must have, in this order.
inline const std::vector<std::string>& Columns() {
  static const std::vector<std::string> columns = {"file",
                                                   "finalised",
                                                   "segment_size_unknown",
                                                   "cluster_unknown_size",
                                                   "timecode_scale",
                                                   "duration_len",
                                                   "duration_pos",
                                                   "duration_hex",
                                                   "stored_duration_ticks",
                                                   "has_info_crc",
                                                   "last_cluster_pos",
                                                   "last_cluster_timecode",
                                                   "last_simpleblock_tc",
                                                   "last_blockgroup_tc",
                                                   "expected_last_time",
                                                   "latest_end_tc",
                                                   "latest_end_block_pos",
                                                   "latest_end_block_kind",
                                                   "latest_end_from",
                                                   "first_cluster_pos",
                                                   "room_kind",
                                                   "room_pos",
                                                   "room_len",
                                                   "ffprobe_duration",
                                                   "notes"};
  return columns;
}

class Cells {
 public:
  Cells(std::vector<std::string> cells, size_t lineNo, std::string line)
      : cells_(std::move(cells)), lineNo_(lineNo), line_(std::move(line)) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("expected.tsv line " + std::to_string(lineNo_) + ": " + what + ": " + line_);
  }
  const std::string& Text(const std::string& column) const {
    const auto& cols = Columns();
    const auto it = std::find(cols.begin(), cols.end(), column);
    if (it == cols.end()) Fail("no column " + column);
    return cells_[static_cast<size_t>(it - cols.begin())];
  }
  bool Dash(const std::string& column) const { return Text(column) == "-"; }
  bool Flag(const std::string& column) const {
    const std::string& t = Text(column);
    if (t != "0" && t != "1") Fail(column + " is not 0 or 1");
    return t == "1";
  }
  template <typename T>
  T Number(const std::string& column) const {
    const std::string& t = Text(column);
    T value{};
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) Fail(column + " is not a number in range");
    return value;
  }
  template <typename T>
  std::optional<T> NumberOrDash(const std::string& column) const {
    if (Dash(column)) return std::nullopt;
    return Number<T>(column);
  }
  std::string OneOf(const std::string& column, const std::set<std::string>& allowed) const {
    const std::string& t = Text(column);
    if (t == "-") return {};
    if (!allowed.count(t)) Fail(column + " has an unknown value");
    return t;
  }

 private:
  std::vector<std::string> cells_;
  size_t lineNo_;
  std::string line_;
};

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

inline FixtureRow ParseRow(const Cells& c) {
  FixtureRow r;
  r.file = c.Text("file");
  if (r.file.empty() || r.file.find('/') != std::string::npos) c.Fail("bad file name");
  r.finalised = c.Flag("finalised");
  r.segmentSizeUnknown = c.Flag("segment_size_unknown");
  r.clusterUnknownSize = c.Flag("cluster_unknown_size");
  r.timecodeScale = c.Number<uint32_t>("timecode_scale");
  r.durationLength = c.Number<uint32_t>("duration_len");
  if (auto pos = c.NumberOrDash<uint64_t>("duration_pos")) r.durationPos = *pos;
  if (!c.Dash("duration_hex")) {
    const std::string& hex = c.Text("duration_hex");
    if (hex.size() != 2 * r.durationLength) c.Fail("duration_hex does not have duration_len bytes");
    for (size_t i = 0; i < hex.size(); i += 2) {
      uint8_t byte = 0;
      const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
      if (ec != std::errc() || end != hex.data() + i + 2) c.Fail("duration_hex is not hex");
      r.durationBytes.push_back(byte);
    }
  }
  if ((r.durationLength == 0) != c.Dash("duration_pos") || (r.durationLength == 0) != c.Dash("duration_hex"))
    c.Fail("duration_len, duration_pos and duration_hex disagree");
  c.NumberOrDash<double>("stored_duration_ticks");
  r.infoCrc = c.Flag("has_info_crc");
  if (auto pos = c.NumberOrDash<uint64_t>("last_cluster_pos")) r.lastClusterPos = *pos;
  c.NumberOrDash<uint64_t>("last_cluster_timecode");
  c.NumberOrDash<int64_t>("last_simpleblock_tc");
  c.NumberOrDash<int64_t>("last_blockgroup_tc");
  if (auto last = c.NumberOrDash<uint32_t>("expected_last_time")) {
    r.measurable = true;
    r.expectedLastTime = *last;
  }
  r.latestEnd = c.NumberOrDash<int64_t>("latest_end_tc");
  if (auto pos = c.NumberOrDash<uint64_t>("latest_end_block_pos")) r.latestEndBlockPos = *pos;
  r.latestEndBlockKind = c.OneOf("latest_end_block_kind", {"SimpleBlock", "BlockGroup"});
  r.latestEndFrom =
      c.OneOf("latest_end_from", {"BlockDuration", "DefaultDuration", "Codec", "FrameInterval", "Cue", "none"});
  if (r.latestEnd.has_value() != !r.latestEndBlockKind.empty() || r.latestEnd.has_value() != !r.latestEndFrom.empty())
    c.Fail("latest_end columns disagree");
  r.firstClusterPos = c.NumberOrDash<uint64_t>("first_cluster_pos");
  r.roomKind = c.OneOf(
      "room_kind", {"info_void", "info_size_field", "top_void", "segment_size_field", "head_void", "gathered", "none"});
  if (r.roomKind.empty() != (r.durationLength != 0))
    c.Fail("room_kind must be given exactly for files with no Duration");
  r.roomPos = c.NumberOrDash<uint64_t>("room_pos");
  r.roomLength = c.NumberOrDash<uint64_t>("room_len");
  if (r.roomPos.has_value() != r.roomLength.has_value()) c.Fail("room_pos and room_len disagree");
  r.ffprobeDuration = c.NumberOrDash<double>("ffprobe_duration");
  return r;
}

}  // namespace fixture_table

// Every row of a fixture table. Throws std::runtime_error, naming the line, on
// a table that does not have exactly the known columns, a row with the wrong
// number of cells or a value that does not parse, and on a file named twice.
inline std::vector<FixtureRow> LoadFixtureRows(std::istream& in) {
  std::string line;
  if (!std::getline(in, line) || fixture_table::SplitTabs(line) != fixture_table::Columns())
    throw std::runtime_error("expected.tsv: the header is not the columns this loader knows: " + line);
  std::vector<FixtureRow> rows;
  std::set<std::string> seen;
  for (size_t lineNo = 2; std::getline(in, line); ++lineNo) {
    auto cells = fixture_table::SplitTabs(line);
    const size_t count = cells.size();
    const fixture_table::Cells row(std::move(cells), lineNo, line);
    if (count != fixture_table::Columns().size())
      row.Fail("has " + std::to_string(count) + " cells, not " + std::to_string(fixture_table::Columns().size()));
    rows.push_back(fixture_table::ParseRow(row));
    if (!seen.insert(rows.back().file).second) row.Fail("file named twice");
  }
  return rows;
}

// Every row of expected.tsv, as above.
inline std::vector<FixtureRow> LoadFixtureRows() {
  const std::string path = std::string(VANTROLISCA_FIXTURES) + "/expected.tsv";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  return LoadFixtureRows(in);
}

// The recordings of the JavaScript muxers (tests/fixtures/js/js.tsv, by the
// same walker), named by their path below the fixtures' folder.
inline std::vector<FixtureRow> LoadJsFixtureRows() {
  const std::string path = std::string(VANTROLISCA_FIXTURES) + "/js/js.tsv";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<FixtureRow> rows = LoadFixtureRows(in);
  for (FixtureRow& row : rows) row.file = "js/" + row.file;
  return rows;
}

// The fixture files in the folder (*.mkv, *.webm), sorted: a test compares
// them with the rows' files, so that a file without a row or a row without a
// file is caught.
inline std::vector<std::string> FixtureFilesInFolder() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(VANTROLISCA_FIXTURES)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".mkv" || ext == ".webm")) files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The files the rows name, sorted, to compare with FixtureFilesInFolder().
inline std::vector<std::string> FixtureRowFiles(const std::vector<FixtureRow>& rows) {
  std::vector<std::string> files;
  for (const auto& r : rows) files.push_back(r.file);
  std::sort(files.begin(), files.end());
  return files;
}

inline void PrintTo(const FixtureRow& row, std::ostream* os) { *os << row.file; }
