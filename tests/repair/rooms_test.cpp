// Planning a new Duration where Info has none: which room, which region, which
// bytes. Expected files are built independently as the layout after the write,
// read back with a walker that shares no code with the tool, and by mkvinfo.
#include "repair/change.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "repair/assess.h"
#include "tests/support/file_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/null_surface.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTags = 0x1254C367;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kDuration = 0x4489;
constexpr uint32_t kCrc = 0xBF;
constexpr uint32_t kVoid = 0xEC;
constexpr uint64_t kHeadLimit = 1 << 20;  // what the tool reads of a file

// 3.2 s at 1 ms per tick: exact both as a 4- and an 8-byte float.
constexpr uint32_t kTicks = 3200;

Bytes Hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

const Bytes kLongDuration = Hex("44 89 88 40 A9 00 00 00 00 00 00");  // 3200.0 as a double
const Bytes kShortDuration = Hex("44 89 84 45 48 00 00");             // 3200.0 as a float

// ---- Building files --------------------------------------------------------

// Known: an 8-byte size field, whose spare bytes are room too; KnownNarrow:
// the narrowest that holds the size, which gives none.
enum class Seg { Unknown8, Unknown1, Known, KnownNarrow };

Bytes SegmentHeader(Seg seg, size_t payloadSize) {
  if (seg == Seg::Unknown8) return Cat({IdBytes(kSegment), UnknownSize(8)});
  if (seg == Seg::Unknown1) return Cat({IdBytes(kSegment), UnknownSize(1)});
  return Cat({IdBytes(kSegment), SizeField(payloadSize, seg == Seg::Known ? 8 : 0)});
}

Bytes File(Seg seg, const Bytes& segmentPayload, const std::string& docType = "matroska") {
  return Cat({EbmlHeader(docType), SegmentHeader(seg, segmentPayload.size()), segmentPayload});
}

Bytes InfoKids(size_t appLength = 4) {
  return Cat({UInt(0x2AD7B1, 1000000), Element(0x4D80, Bytes(appLength, 'm')), Element(0x5741, Bytes(4, 'w'))});
}

Bytes Tracks() {
  const Bytes video = Element(0xE0, Cat({UInt(0xB0, 64), UInt(0xBA, 48)}));
  return Element(kTracks, Element(0xAE, Cat({UInt(0xD7, 1), UInt(0x73C5, 1, 8), UInt(0x83, 1),
                                             Element(0x86, Bytes{'V', '_', 'V', 'P', '8'}), video})));
}

Bytes Tags(size_t valueLength = 1) {
  const Bytes simple =
      Element(0x67C8, Cat({Element(0x45A3, Bytes{'E', 'N', 'C'}), Element(0x4487, Bytes(valueLength, 'x'))}));
  return Element(kTags, Element(0x7373, simple));
}

Bytes Cues(uint64_t clusterPosition) {
  return Element(kCues,
                 Element(0xBB, Cat({UInt(0xB3, 0), Element(0xB7, Cat({UInt(0xF7, 1), UInt(0xF1, clusterPosition)}))})));
}

Bytes UnknownCluster(uint32_t timecode, std::initializer_list<Bytes> blocks) {
  Bytes payload = UInt(0xE7, timecode);
  for (const auto& b : blocks) payload.insert(payload.end(), b.begin(), b.end());
  return Cat({IdBytes(kCluster), UnknownSize(8), payload});
}

// Two Clusters whose last block ends at 3.2 s.
Bytes Clusters(bool unknownSize = false) {
  if (unknownSize)
    return Cat({UnknownCluster(0, {SimpleBlock(0), SimpleBlock(1000)}), UnknownCluster(3000, {SimpleBlock(200)})});
  return Cat({Cluster(0, {SimpleBlock(0), SimpleBlock(1000)}), Cluster(3000, {SimpleBlock(200)})});
}

// A SeekHead of entries with fixed widths, so its length does not depend on the positions.
struct Entry {
  uint32_t id;
  uint64_t position;
  int width;
};
Bytes SeekHead(const std::vector<Entry>& entries, int crc = 0) {  // crc: 0 none, 1 true, 2 stale
  Bytes kids;
  for (const auto& e : entries) kids = Cat({kids, Seek(e.id, e.position, e.width)});
  return crc == 0 ? Element(kSeekHead, kids) : WithCrc(kSeekHead, kids, 0, crc == 2);
}

// The addition planned on the file's first `headLength` bytes (the head a
// measurement read) as a Run plans it: parsed strictly, then the room found;
// no room gives an empty change with none named.
Change PlanOn(const Bytes& file, uint64_t headLength, uint64_t fileSize, uint32_t ticks) {
  MemorySource source(file.data(), headLength);
  const Expected<HeadModel, HeadFault> strict = ParseHead(source, fileSize, ParseMode::Strict);
  if (!strict) return {};
  const PlanRequest add{.target = {.ticks = static_cast<double>(ticks), .payload = {}}};
  const Expected<Plan, PlanFault> plan = PlanChange(*strict, source, fileSize, add);
  return plan ? plan->change : Change{};
}

Change Plan(const Bytes& file, uint32_t ticks = kTicks) {
  return PlanOn(file, std::min<uint64_t>(file.size(), kHeadLimit), file.size(), ticks);
}

// The room a plan took; none where it found none.
std::optional<RoomKind> RoomOf(const Change& plan) {
  if (!plan.room) return std::nullopt;
  return plan.room->kind;
}
std::string NameOf(std::optional<RoomKind> room) { return room ? RoomName(*room) : "none"; }

Bytes Apply(const Bytes& file, const Change& plan) {
  Bytes out = file;
  EXPECT_EQ(plan.oldBytes.size(), plan.newBytes.size());
  EXPECT_LE(plan.regionPos + plan.oldBytes.size(), file.size());
  if (plan.regionPos + plan.oldBytes.size() > file.size()) return out;
  EXPECT_TRUE(std::equal(plan.oldBytes.begin(), plan.oldBytes.end(), file.begin() + static_cast<long>(plan.regionPos)));
  std::copy(plan.newBytes.begin(), plan.newBytes.end(), out.begin() + static_cast<long>(plan.regionPos));
  return out;
}

// ---- An independent walker -------------------------------------------------

struct Node {
  uint32_t id = 0;
  uint64_t pos = 0;
  uint64_t data = 0;
  uint64_t size = 0;
  bool unknown = false;
  uint64_t End() const { return data + size; }
};

// The length a vint's first byte announces (1 to 8); 0 for a zero byte.
uint64_t Announced(uint8_t first) {
  for (uint64_t length = 1; length <= 8; ++length)
    if (first & (0x80u >> (length - 1))) return length;
  return 0;
}

bool NodeAt(const Bytes& b, uint64_t pos, uint64_t limit, Node& n) {
  if (pos >= limit) return false;
  const uint64_t idLength = Announced(b[pos]);
  if (idLength == 0 || idLength > 4 || pos + idLength >= limit) return false;
  n = Node{};
  n.pos = pos;
  for (uint64_t i = 0; i < idLength; ++i) n.id = (n.id << 8) | b[pos + i];
  const uint64_t field = pos + idLength;
  const uint64_t sizeLength = Announced(b[field]);
  if (sizeLength == 0 || field + sizeLength > limit) return false;
  uint64_t size = b[field] & (0xFFu >> sizeLength);
  bool ones = size == (0xFFu >> sizeLength);
  for (uint64_t i = 1; i < sizeLength; ++i) {
    size = (size << 8) | b[field + i];
    ones = ones && b[field + i] == 0xFF;
  }
  n.data = field + sizeLength;
  n.unknown = ones;
  n.size = ones ? 0 : size;
  return ones || n.End() <= limit;
}

std::vector<Node> Kids(const Bytes& b, const Node& parent) {
  std::vector<Node> out;
  Node n;
  for (uint64_t pos = parent.data; pos < parent.End() && NodeAt(b, pos, parent.End(), n) && !n.unknown; pos = n.End())
    out.push_back(n);
  return out;
}

struct View {
  bool ok = false;
  uint64_t segmentData = 0;
  uint64_t firstCluster = 0;
  std::vector<Node> top;  // before the first Cluster
  std::vector<Node> infos;
  std::vector<Node> durations;
  std::vector<std::pair<uint32_t, uint64_t>> seeks;  // ID, position
};

View Walk(const Bytes& b) {
  View v;
  Node ebml;
  Node segment;
  if (!NodeAt(b, 0, b.size(), ebml) || !NodeAt(b, ebml.End(), b.size(), segment) || segment.id != kSegment) return v;
  v.segmentData = segment.data;
  Node n;
  for (uint64_t pos = segment.data; NodeAt(b, pos, b.size(), n); pos = n.End()) {
    if (n.id == kCluster) {
      v.firstCluster = pos;
      v.ok = true;
      break;
    }
    if (n.unknown) break;
    v.top.push_back(n);
    if (n.id == kInfo) {
      v.infos.push_back(n);
      for (const Node& k : Kids(b, n))
        if (k.id == kDuration) v.durations.push_back(k);
    }
    if (n.id == kSeekHead) {
      for (const Node& seek : Kids(b, n)) {
        if (seek.id != 0x4DBB) continue;
        uint32_t id = 0;
        uint64_t position = 0;
        for (const Node& k : Kids(b, seek)) {
          for (uint64_t i = k.data; i < k.End(); ++i) {
            if (k.id == 0x53AB) id = (id << 8) | b[i];
            if (k.id == 0x53AC) position = (position << 8) | b[i];
          }
        }
        v.seeks.emplace_back(id, position);
      }
    }
  }
  return v;
}

// Whether the element begins with a CRC-32 that holds.
bool CrcHolds(const Bytes& b, const Node& parent) {
  const auto kids = Kids(b, parent);
  if (kids.empty() || kids[0].id != kCrc || kids[0].size != 4) return false;
  const uint32_t stored = uint32_t{b[kids[0].data]} | uint32_t{b[kids[0].data + 1]} << 8 |
                          uint32_t{b[kids[0].data + 2]} << 16 | uint32_t{b[kids[0].data + 3]} << 24;
  return BuilderCrc32(Bytes(b.begin() + static_cast<long>(kids[0].End()),
                            b.begin() + static_cast<long>(parent.End()))) == stored;
}

// For each SeekHead entry: does an element with its ID stand where it points?
std::vector<bool> Resolved(const View& v) {
  std::vector<bool> out;
  for (const auto& [id, position] : v.seeks) {
    bool found = false;
    for (const Node& n : v.top) found = found || (n.pos == v.segmentData + position && n.id == id);
    out.push_back(found);
  }
  return out;
}

// Checks what every plan must give: same size, changes only inside the region
// and before the first Cluster, one Duration in Info holding `ticks`, true
// checksums kept true, SeekHead entries still naming their elements.
void ExpectSoundWrite(const Bytes& file, const Change& plan, uint32_t ticks) {
  ASSERT_NE(RoomOf(plan), std::nullopt);
  EXPECT_EQ(plan.kind, ChangeKind::Addition);
  const View before = Walk(file);
  ASSERT_TRUE(before.ok);
  const Bytes after = Apply(file, plan);
  ASSERT_EQ(after.size(), file.size());
  const uint64_t regionEnd = plan.regionPos + plan.newBytes.size();
  for (uint64_t at : DiffOffsets(file, after)) {
    EXPECT_GE(at, plan.regionPos);
    EXPECT_LT(at, regionEnd);
  }
  EXPECT_LE(regionEnd, before.firstCluster);
  const View now = Walk(after);
  ASSERT_TRUE(now.ok);
  EXPECT_EQ(now.firstCluster, before.firstCluster);
  ASSERT_EQ(now.infos.size(), 1u);
  ASSERT_EQ(now.durations.size(), 1u);
  const Node& d = now.durations[0];
  EXPECT_EQ(d.data, plan.durationPos);
  EXPECT_EQ(d.size, plan.durationLength);
  ASSERT_TRUE(d.size == 4 || d.size == 8);
  // The region holds the whole element, so a later rewrite of the payload stays inside.
  EXPECT_GE(d.pos, plan.regionPos);
  EXPECT_LE(d.End(), regionEnd);
  const double value = DecodeBEFloat(after.data() + d.data, static_cast<uint32_t>(d.size));
  EXPECT_NEAR(value, ticks, d.size == 4 ? ticks * 1e-6 : ticks * 1e-12);
  if (CrcHolds(file, before.infos[0])) {
    EXPECT_TRUE(CrcHolds(after, now.infos[0]));
  }
  std::vector<Node> headsBefore;
  std::vector<Node> headsAfter;
  for (const Node& n : before.top)
    if (n.id == kSeekHead) headsBefore.push_back(n);
  for (const Node& n : now.top)
    if (n.id == kSeekHead) headsAfter.push_back(n);
  ASSERT_EQ(headsBefore.size(), headsAfter.size());
  for (size_t i = 0; i < headsBefore.size(); ++i) {
    if (CrcHolds(file, headsBefore[i])) {
      EXPECT_TRUE(CrcHolds(after, headsAfter[i]));
    }
  }
  const auto was = Resolved(before);
  const auto is = Resolved(now);
  ASSERT_EQ(was.size(), is.size());
  for (size_t i = 0; i < was.size(); ++i) {
    if (was[i]) {
      EXPECT_TRUE(is[i]) << "SeekHead entry " << i;
    }
  }
}

// ---- mkvinfo ---------------------------------------------------------------

struct MkvInfoRun {
  int status = -1;
  std::string text;
};

MkvInfoRun RunMkvInfo(const std::string& path) {
  const std::string command = "mkvinfo --ui-language en_US -a -v -v -z -P '" + path + "' 2>&1";
  MkvInfoRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.text.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool HaveMkvInfo() {
  static const bool have = std::system("mkvinfo --version >/dev/null 2>&1") == 0;
  return have;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Warnings and errors, positions left out since the write moves elements.
std::set<std::string> Complaints(const std::string& text) {
  std::set<std::string> out;
  for (std::string line : Lines(text)) {
    if (line.rfind("Warning", 0) != 0 && line.rfind("Error", 0) != 0) continue;
    line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; }), line.end());
    out.insert(line);
  }
  return out;
}

uint64_t NumberAfter(const std::string& line, const std::string& word) {
  const size_t at = line.find(word);
  return at == std::string::npos ? 0 : std::stoull(line.substr(at + word.size()));
}

// mkvinfo's own reading of the SeekHead: each entry for Info, Tracks, Tags or
// Cues points at where mkvinfo lists that element. Gives the entries that do not.
std::vector<std::string> StraySeekEntries(const std::string& text) {
  const std::map<std::string, std::string> labels = {{"KaxInfo", "|+ Segment information at "},
                                                     {"KaxTracks", "|+ Tracks at "},
                                                     {"KaxTags", "|+ Tags at "},
                                                     {"KaxCues", "|+ Cues at "}};
  const auto lines = Lines(text);
  uint64_t segmentData = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].rfind("+ Segment", 0) == 0) segmentData = NumberAfter(lines[i + 1], " at ");
  std::vector<std::string> stray;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].find("+ Seek ID:") == std::string::npos) continue;
    for (const auto& [kax, label] : labels) {
      if (lines[i].find("(" + kax + ")") == std::string::npos) continue;
      const uint64_t target = segmentData + NumberAfter(lines[i + 1], "Seek position: ");
      if (text.find(label + std::to_string(target) + " ") == std::string::npos)
        stray.push_back(lines[i] + lines[i + 1]);
    }
  }
  return stray;
}

std::string ShownDuration(uint32_t ms) {
  char text[64];
  std::snprintf(text, sizeof text, "+ Duration: %02u:%02u:%02u.%03u000000", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

// Writes the planned file and has mkvinfo read it beside the original.
void ExpectMkvInfoReads(const Bytes& file, const Change& plan, uint32_t ms) {
  if (!HaveMkvInfo()) {
    GTEST_SKIP() << "mkvinfo is not installed (scripts/install-deps.sh installs mkvtoolnix)";
  }
  TempDir dir;
  const Bytes after = Apply(file, plan);
  const View view = Walk(after);
  ASSERT_EQ(view.durations.size(), 1u);
  WriteFile(dir.Path("before.mkv"), file);
  WriteFile(dir.Path("after.mkv"), after);
  const MkvInfoRun was = RunMkvInfo(dir.Path("before.mkv"));
  const MkvInfoRun now = RunMkvInfo(dir.Path("after.mkv"));
  EXPECT_EQ(now.status, 0) << now.text;
  EXPECT_EQ(was.text.find("+ Duration:"), std::string::npos);
  EXPECT_NE(now.text.find(ShownDuration(ms) + " at " + std::to_string(view.durations[0].pos)), std::string::npos)
      << ShownDuration(ms) << "\n"
      << now.text;
  const auto old = Complaints(was.text);
  for (const auto& line : Complaints(now.text)) EXPECT_TRUE(old.count(line)) << "new complaint: " << line;
  if (StraySeekEntries(was.text).empty()) {
    EXPECT_TRUE(StraySeekEntries(now.text).empty()) << now.text;
  }
}

Bytes ReadFixture(const std::string& name) { return ReadWholeFile(std::string(VANTROLISCA_FIXTURES) + "/" + name); }

// ---- Tests -----------------------------------------------------------------

TEST(DurationInsert, RoomNames) {
  const std::pair<RoomKind, std::string> cases[] = {{RoomKind::InfoVoid, "info_void"},
                                                    {RoomKind::InfoSizeField, "info_size_field"},
                                                    {RoomKind::TopVoid, "top_void"},
                                                    {RoomKind::SegmentSizeField, "segment_size_field"}};
  for (const auto& [room, name] : cases) EXPECT_EQ(RoomName(room), name);
}

// A Void inside Info of every length that matters: the Duration takes its
// place, widened by a left-over byte or followed by a smaller Void.
TEST(DurationInsert, InfoVoidBecomesTheDuration) {
  struct Case {
    size_t voidLength;
    int voidSizeWidth;
    Bytes expected;
  };
  const Case cases[] = {
      {7, 1, kShortDuration},
      {8, 1, Hex("44 89 40 04 45 48 00 00")},
      {9, 1, Cat({kShortDuration, Hex("EC 80")})},
      {10, 1, Cat({kShortDuration, Hex("EC 81 00")})},
      // ffmpeg's reserve, an 8-byte size field saying 2.
      {11, 8, kLongDuration},
      {12, 1, Hex("44 89 40 08 40 A9 00 00 00 00 00 00")},
      {13, 1, Cat({kLongDuration, Hex("EC 80")})},
      {20, 4, Cat({kLongDuration, Hex("EC 87"), Bytes(7, 0)})},
      {139, 2, Cat({kLongDuration, Hex("EC FE"), Bytes(126, 0)})},
      // 129 left: a 1-byte size of 127 would read as unknown.
      {140, 2, Cat({kLongDuration, Hex("EC 40 7E"), Bytes(126, 0)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voidLength);
    const Bytes infoData = Cat({InfoKids(), Void(c.voidLength, c.voidSizeWidth)});
    const Bytes file = File(Seg::Unknown8, Cat({Element(kInfo, infoData), Tracks(), Clusters()}));
    const uint64_t voidPos = EbmlHeader().size() + 12 + 4 + SizeField(infoData.size()).size() + InfoKids().size();
    const Change plan = Plan(file);
    ASSERT_EQ(RoomOf(plan), RoomKind::InfoVoid);
    EXPECT_EQ(plan.regionPos, voidPos);
    EXPECT_EQ(plan.oldBytes, Void(c.voidLength, c.voidSizeWidth));
    EXPECT_EQ(plan.newBytes, c.expected);
    EXPECT_EQ(plan.room->pos, voidPos);
    EXPECT_EQ(plan.room->length, c.voidLength);
    EXPECT_EQ(plan.durationLength, c.voidLength >= 11 ? 8u : 4u);
    EXPECT_EQ(plan.durationPos, voidPos + (c.voidLength == 8 || c.voidLength == 12 ? 4 : 3));
    ExpectSoundWrite(file, plan, kTicks);
  }
}

TEST(DurationInsert, InfoVoidChoiceFirstLongThenFirstShort) {
  struct Case {
    std::vector<size_t> voids;
    size_t chosen;  // index into voids
  };
  const Case cases[] = {{{8, 12}, 1}, {{5, 8, 9}, 1}, {{9, 7}, 0}, {{11, 30}, 0}, {{7, 6, 14}, 2}};
  for (const auto& c : cases) {
    Bytes kids = InfoKids();
    uint64_t chosenOffset = 0;
    for (size_t i = 0; i < c.voids.size(); ++i) {
      if (i == c.chosen) chosenOffset = kids.size();
      kids = Cat({kids, Void(c.voids[i])});
    }
    const Bytes file = File(Seg::Known, Cat({Element(kInfo, kids), Tracks(), Clusters()}));
    const Change plan = Plan(file);
    ASSERT_EQ(RoomOf(plan), RoomKind::InfoVoid);
    EXPECT_EQ(plan.room->pos, EbmlHeader().size() + 12 + 4 + SizeField(kids.size()).size() + chosenOffset);
    EXPECT_EQ(plan.room->length, c.voids[c.chosen]);
  }
}

// GStreamer's streamable Info: an 8-byte size field saying 105 becomes F0, and
// the 7 bytes it frees hold a 4-byte Duration at Info's end (real fixture;
// positions from mkvinfo: Info at 44, 117 bytes, 105 of data).
TEST(DurationInsert, InfoSizeFieldOfGStreamerStreamable) {
  const Bytes file = ReadFixture("gst_streamable.mkv");
  ASSERT_FALSE(file.empty());
  const Change plan = Plan(file);
  ASSERT_EQ(RoomOf(plan), RoomKind::InfoSizeField);
  EXPECT_EQ(plan.room->pos, 48u);
  EXPECT_EQ(plan.room->length, 8u);
  EXPECT_EQ(plan.regionPos, 48u);
  ASSERT_EQ(plan.oldBytes.size(), 8u + 105u);
  EXPECT_EQ(Bytes(plan.oldBytes.begin(), plan.oldBytes.begin() + 8), Hex("01 00 00 00 00 00 00 69"));
  const Bytes expected = Cat({Hex("F0"), Bytes(file.begin() + 56, file.begin() + 161), kShortDuration});
  EXPECT_EQ(plan.newBytes, expected);
  EXPECT_EQ(plan.durationLength, 4u);
  EXPECT_EQ(plan.durationPos, 161u - 7u + 3u);
  ExpectSoundWrite(file, plan, kTicks);
  ExpectMkvInfoReads(file, plan, kTicks);
}

// Only a size field that can give up 7 bytes and still hold the grown size.
TEST(DurationInsert, InfoSizeFieldNeedsSevenBytes) {
  struct Case {
    int width;
    size_t appLength;  // Info's data is 17 bytes more
    bool applies;
  };
  const Case cases[] = {{8, 88, true}, {8, 102, true}, {8, 103, false}, {7, 10, false}, {4, 10, false}, {1, 10, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.appLength);
    const Bytes kids = InfoKids(c.appLength);
    const Bytes info = Element(kInfo, kids, c.width);
    const Bytes file = File(Seg::KnownNarrow, Cat({info, Tracks(), Clusters()}));
    const Change plan = Plan(file);
    if (!c.applies) {
      EXPECT_EQ(RoomOf(plan), std::nullopt);
      continue;
    }
    ASSERT_EQ(RoomOf(plan), RoomKind::InfoSizeField);
    const uint64_t infoPos = file.size() - Cat({info, Tracks(), Clusters()}).size();
    EXPECT_EQ(plan.regionPos, infoPos + 4);
    EXPECT_EQ(plan.newBytes, Cat({SizeField(kids.size() + 7, 1), kids, kShortDuration}));
    ExpectSoundWrite(file, plan, kTicks);
  }
}

// ffmpeg writing to a pipe: SeekHead (with a CRC-32), a 107-byte Void, Info
// (with a CRC-32) and no room inside it. Positions from mkvinfo: SeekHead at 52,
// its CRC payload at 59, the Info entry's position (161) at 76, the Void at 106,
// Info at 213 up to 245.
TEST(DurationInsert, TopVoidBeforeInfoInFfmpegPipeOutput) {
  const Bytes file = ReadFixture("ffmpeg_pipe.mkv");
  ASSERT_FALSE(file.empty());
  const Change plan = Plan(file);
  ASSERT_EQ(RoomOf(plan), RoomKind::TopVoid);
  EXPECT_EQ(plan.room->pos, 106u);
  EXPECT_EQ(plan.room->length, 107u);
  EXPECT_EQ(plan.regionPos, 59u);
  EXPECT_EQ(plan.regionPos + plan.newBytes.size(), 245u);
  EXPECT_EQ(plan.newBytes[76 - 59], 150);  // Info now 11 bytes earlier
  EXPECT_EQ(plan.durationLength, 8u);
  EXPECT_EQ(plan.durationPos, 245u - 11u + 3u);
  ExpectSoundWrite(file, plan, kTicks);
  ExpectMkvInfoReads(file, plan, kTicks);
}

TEST(DurationInsert, TopVoidBeforeInfoInFfmpegPipeWebm) {
  const Bytes file = ReadFixture("ffmpeg_pipe.webm");
  ASSERT_FALSE(file.empty());
  const Change plan = Plan(file, 3301);
  ASSERT_EQ(RoomOf(plan), RoomKind::TopVoid);
  EXPECT_EQ(plan.room->pos, 96u);
  EXPECT_EQ(plan.regionPos, 66u);  // the Info entry's position; no CRC-32 in WebM
  EXPECT_EQ(plan.regionPos + plan.newBytes.size(), 235u);
  ExpectSoundWrite(file, plan, 3301);
  ExpectMkvInfoReads(file, plan, 3301);
}

// Built layouts before and after: the planned write must turn one into the other.
struct Layouts {
  const char* name;
  Bytes before;
  Bytes after;
  std::optional<RoomKind> room;
  uint64_t regionPos;
  uint64_t regionEnd;
};

std::vector<Layouts> TopVoidLayouts() {
  std::vector<Layouts> out;
  const uint64_t segmentData = EbmlHeader().size() + 12;
  const Bytes info = Element(kInfo, InfoKids());
  const Bytes grownLong = Element(kInfo, Cat({InfoKids(), kLongDuration}));
  const Bytes grownShort = Element(kInfo, Cat({InfoKids(), kShortDuration}));
  const uint64_t seekHeadSize = SeekHead({{kInfo, 0, 1}, {kTracks, 0, 1}}).size();
  {
    // SeekHead, Void 20, Info, Tracks: Info moves 11 bytes towards the start.
    const uint64_t infoAt = seekHeadSize + 20;
    const uint64_t tracksAt = infoAt + info.size();
    const Bytes before =
        File(Seg::Known,
             Cat({SeekHead({{kInfo, infoAt, 1}, {kTracks, tracksAt, 1}}), Void(20), info, Tracks(), Clusters()}));
    const Bytes after = File(Seg::Known, Cat({SeekHead({{kInfo, infoAt - 11, 1}, {kTracks, tracksAt, 1}}), Void(9),
                                              grownLong, Tracks(), Clusters()}));
    // From the Info entry's position payload to Info's end.
    // SeekHead header 5 + Seek header 3 + SeekID 7 + SeekPosition header 3: the Info entry's position.
    out.push_back({"void before info", before, after, RoomKind::TopVoid, segmentData + 18, segmentData + tracksAt});
  }
  {
    // SeekHead, Info, Tracks, Void 8 (all of it taken): Tracks moves 8 towards the end.
    const uint64_t infoAt = seekHeadSize;
    const uint64_t tracksAt = infoAt + info.size();
    const Bytes before =
        File(Seg::Unknown8,
             Cat({SeekHead({{kInfo, infoAt, 1}, {kTracks, tracksAt, 1}}), info, Tracks(), Void(8, 2), Clusters()}));
    const Bytes after = File(
        Seg::Unknown8, Cat({SeekHead({{kInfo, infoAt, 1}, {kTracks, tracksAt + 8, 1}}),
                            Element(kInfo, Cat({InfoKids(), Hex("44 89 40 04 45 48 00 00")})), Tracks(), Clusters()}));
    // The Tracks entry's position: one Seek (14) further.
    out.push_back({"void after info", before, after, RoomKind::TopVoid, segmentData + 18 + 14,
                   segmentData + tracksAt + Tracks().size() + 8});
  }
  {
    // No SeekHead; Void 9 before Info leaves a 2-byte Void.
    const Bytes before = File(Seg::Known, Cat({Void(9), info, Tracks(), Clusters()}));
    const Bytes after = File(Seg::Known, Cat({Void(2), grownShort, Tracks(), Clusters()}));
    out.push_back({"void 9", before, after, RoomKind::TopVoid, segmentData, segmentData + 9 + info.size()});
  }
  {
    // Two Voids: the one next to Info moves fewer bytes.
    const Bytes before = File(Seg::Known, Cat({Void(30), Tags(40), Void(11), info, Tracks(), Clusters()}));
    const Bytes after = File(Seg::Known, Cat({Void(30), Tags(40), grownLong, Tracks(), Clusters()}));
    out.push_back({"nearest void", before, after, RoomKind::TopVoid, segmentData + 30 + Tags(40).size(),
                   segmentData + 30 + Tags(40).size() + 11 + info.size()});
  }
  return out;
}

std::vector<Layouts> SegmentSizeLayouts() {
  std::vector<Layouts> out;
  const uint64_t sizePos = EbmlHeader("webm").size() + 4;
  const Bytes info = Element(kInfo, InfoKids());
  const Bytes grown = Element(kInfo, Cat({InfoKids(), kShortDuration}));
  {
    // A browser's live WebM: 8-byte unknown Segment size, Info with a 1-byte size, unknown-size Clusters.
    const Bytes before = File(Seg::Unknown8, Cat({info, Tracks(), Clusters(true)}), "webm");
    const Bytes after = File(Seg::Unknown1, Cat({grown, Tracks(), Clusters(true)}), "webm");
    out.push_back({"browser live webm", before, after, RoomKind::SegmentSizeField, sizePos, sizePos + 8 + info.size()});
  }
  {
    // SeekHead entries: Info moves with the Segment's data start, Tracks stays and grows by 7.
    const uint64_t seekHeadSize = SeekHead({{kInfo, 0, 1}, {kTracks, 0, 1}, {kTags, 0, 2}}).size();
    const uint64_t tracksAt = seekHeadSize + info.size();
    const uint64_t tagsAt = tracksAt + Tracks().size();
    const Bytes before = File(Seg::Unknown8,
                              Cat({SeekHead({{kInfo, seekHeadSize, 1}, {kTracks, tracksAt, 1}, {kTags, tagsAt, 2}}),
                                   info, Tracks(), Tags(), Clusters(true)}),
                              "webm");
    const Bytes after =
        File(Seg::Unknown1,
             Cat({SeekHead({{kInfo, seekHeadSize, 1}, {kTracks, tracksAt + 7, 1}, {kTags, tagsAt + 7, 2}}), grown,
                  Tracks(), Tags(), Clusters(true)}),
             "webm");
    out.push_back({"with seekhead", before, after, RoomKind::SegmentSizeField, sizePos, sizePos + 8 + tracksAt});
  }
  return out;
}

void ExpectLayouts(const std::vector<Layouts>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.before.size(), c.after.size());
    const Change plan = Plan(c.before);
    ASSERT_EQ(RoomOf(plan), c.room) << NameOf(RoomOf(plan));
    EXPECT_EQ(Apply(c.before, plan), c.after);
    EXPECT_EQ(plan.regionPos, c.regionPos);
    EXPECT_EQ(plan.regionPos + plan.newBytes.size(), c.regionEnd);
    ExpectSoundWrite(c.before, plan, kTicks);
    ExpectMkvInfoReads(c.before, plan, kTicks);
  }
}

TEST(DurationInsert, TopVoidShiftsTowardsTheVoidAndUpdatesSeekHead) { ExpectLayouts(TopVoidLayouts()); }

TEST(DurationInsert, SegmentSizeFieldGivesSevenBytes) { ExpectLayouts(SegmentSizeLayouts()); }

// webm-muxer's streaming head: a 1-byte unknown Segment size, Info, Tracks
// and a TrackEntry with 4-byte size fields, an 8 KiB Void (4-byte size field)
// kept for a CodecPrivate. The Void alone gives the Duration's 11 bytes: Info
// grows at its end, Tracks and the TrackEntry move and shrink by 11, and the
// Void is 11 shorter, in the narrowest size field.
TEST(DurationInsert, HeadVoidInsideATrackEntryAsWebmMuxerStreams) {
  const Bytes entry =
      Cat({UInt(0xD7, 1), UInt(0x73C5, 1), UInt(0x83, 1), Element(0x86, Bytes{'V', '_', 'V', 'P', '8'})});
  const auto head = [&](const Bytes& infoTail, size_t voidLength, int voidWidth) {
    return Cat({Element(kInfo, Cat({InfoKids(), infoTail}), 4),
                Element(kTracks, Element(0xAE, Cat({entry, Void(voidLength, voidWidth)}), 4), 4)});
  };
  const Bytes file = File(Seg::Unknown1, Cat({head({}, 8197, 4), Clusters(true)}), "webm");
  const Change plan = Plan(file);
  ASSERT_EQ(RoomOf(plan), RoomKind::HeadVoid);
  const Bytes want = File(Seg::Unknown1, Cat({head(kLongDuration, 8186, 2), Clusters(true)}), "webm");
  ASSERT_EQ(want.size(), file.size());
  EXPECT_EQ(Apply(file, plan), want);
  const uint64_t infoPos = EbmlHeader("webm").size() + 5;
  // Info's header and children, Tracks' header, the TrackEntry's (a 1-byte ID), its children.
  EXPECT_EQ(plan.room->pos, infoPos + 8 + InfoKids().size() + 8 + 5 + entry.size());
  EXPECT_EQ(plan.room->length, 8197u);
  ExpectSoundWrite(file, plan, kTicks);
}

// No Void and no room of the first four kinds: over-wide size fields give the
// Duration's 11 bytes together, Info's own first (3 of its 4 bytes), then
// Tracks' (7 of 8), then the TrackEntry's (1 of 8).
TEST(DurationInsert, SizeFieldsGatheredNearestFirst) {
  const Bytes entry =
      Cat({UInt(0xD7, 1), UInt(0x73C5, 1), UInt(0x83, 1), Element(0x86, Bytes{'V', '_', 'V', 'P', '8'})});
  const auto head = [&](const Bytes& infoTail, int infoWidth, int tracksWidth, int entryWidth) {
    return Cat({Element(kInfo, Cat({InfoKids(), infoTail}), infoWidth),
                Element(kTracks, Element(0xAE, entry, entryWidth), tracksWidth)});
  };
  const Bytes file = File(Seg::Unknown1, Cat({head({}, 4, 8, 8), Clusters(true)}), "webm");
  const Change plan = Plan(file);
  ASSERT_EQ(RoomOf(plan), RoomKind::Gathered);
  EXPECT_EQ(Apply(file, plan), File(Seg::Unknown1, Cat({head(kLongDuration, 1, 1, 7), Clusters(true)}), "webm"));
  ExpectSoundWrite(file, plan, kTicks);
  // With the TrackEntry's field narrow there are 10 bytes: a 4-byte Duration
  // of 7 bytes, which Tracks' field gives alone.
  const Bytes short10 = File(Seg::Unknown1, Cat({head({}, 4, 8, 1), Clusters(true)}), "webm");
  const Change four = Plan(short10);
  ASSERT_EQ(RoomOf(four), RoomKind::Gathered);
  EXPECT_EQ(Apply(short10, four), File(Seg::Unknown1, Cat({head(kShortDuration, 4, 1, 1), Clusters(true)}), "webm"));
}

TEST(DurationInsert, BrowserLiveWebmExactBytes) {
  const Bytes info = Element(kInfo, InfoKids());
  const Bytes file = File(Seg::Unknown8, Cat({info, Tracks(), Clusters(true)}), "webm");
  const Change plan = Plan(file);
  ASSERT_EQ(RoomOf(plan), RoomKind::SegmentSizeField);
  EXPECT_EQ(plan.oldBytes, Cat({Hex("01 FF FF FF FF FF FF FF"), info}));
  EXPECT_EQ(plan.newBytes, Cat({Hex("FF 15 49 A9 66"), SizeField(InfoKids().size() + 7), InfoKids(), kShortDuration}));
  EXPECT_EQ(plan.room->pos, EbmlHeader("webm").size() + 4);
  EXPECT_EQ(plan.room->length, 8u);
}

// Rooms that would need a SeekHead entry wider than it is, or a Cues change,
// or an Info size that no longer fits: refused, and with nothing else, no plan.
TEST(DurationInsert, RoomsRefusedWhenPointersCannotFollow) {
  const Bytes info = Element(kInfo, InfoKids());
  const uint64_t seekHeadSize = SeekHead({{kTracks, 0, 1}}).size();
  // Tags fill the Segment so that Tracks stands at 250: 255 is the most one byte holds.
  const size_t tagsSize = 250 - seekHeadSize - info.size();
  size_t valueLength = 0;
  while (Tags(valueLength).size() < tagsSize) ++valueLength;
  const Bytes tags = Tags(valueLength);
  ASSERT_EQ(tags.size(), tagsSize);
  const Bytes big = Element(kInfo, InfoKids(103));  // 120 bytes: 7 more would not fit one byte
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"top void: Tracks entry +11 past one byte",
       File(Seg::Known, Cat({SeekHead({{kTracks, 250, 1}}), info, tags, Tracks(), Void(11), Clusters()}))},
      {"segment size: Tracks entry +7 past one byte",
       File(Seg::Unknown8, Cat({SeekHead({{kTracks, 250, 1}}), info, tags, Tracks(), Clusters(true)}))},
      {"segment size: Cues after the Clusters", File(Seg::Unknown8, Cat({info, Tracks(), Clusters(), Cues(100)}))},
      {"segment size: Cues before the Clusters", File(Seg::Unknown8, Cat({info, Tracks(), Cues(100), Clusters()}))},
      {"segment size: SeekHead names Cues beyond the head",
       File(Seg::Unknown8, Cat({SeekHead({{kCues, 1u << 21, 4}}), info, Tracks(), Clusters()}))},
      {"top void: SeekHead names a SeekHead beyond the head",
       File(Seg::Known, Cat({SeekHead({{kSeekHead, 1u << 21, 4}}), Void(20), info, Tracks(), Clusters()}))},
      {"top void: Info size would not fit its field", File(Seg::Known, Cat({Void(20), big, Tracks(), Clusters()}))},
      {"segment size: Info size would not fit its field", File(Seg::Unknown8, Cat({big, Tracks(), Clusters()}))},
      {"segment size: 1-byte unknown size", File(Seg::Unknown1, Cat({info, Tracks(), Clusters()}))},
      {"no room at all", File(Seg::KnownNarrow, Cat({info, Tracks(), Clusters()}))},
      {"voids too small together",
       File(Seg::KnownNarrow, Cat({Void(3), Element(kInfo, Cat({InfoKids(), Void(3)})), Tracks(), Clusters()}))},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Walk(c.file).ok) << c.name;
    EXPECT_EQ(RoomOf(Plan(c.file)), std::nullopt) << c.name;
  }
  // The same layouts with a position that still fits do get a plan.
  EXPECT_EQ(
      RoomOf(Plan(File(Seg::Known, Cat({SeekHead({{kTracks, 250, 2}}), info, tags, Tracks(), Void(11), Clusters()})))),
      RoomKind::TopVoid);
  EXPECT_EQ(
      RoomOf(Plan(File(Seg::Unknown8, Cat({SeekHead({{kTracks, 250, 2}}), info, tags, Tracks(), Clusters(true)})))),
      RoomKind::SegmentSizeField);
}

// A recording longer than the head, its Segment of unknown size: Cues at its
// end, behind the Clusters and a Void of 2 MiB, keep the Segment's data start
// where it is, whether a walk steps onto them or they stand behind a Cluster
// left open (found among the bytes read); without them the Segment's size
// field is the room. The head alone says nothing of them.
TEST(DurationInsert, CuesAtTheEndOfALongRecordingKeepTheSegmentSizeField) {
  NullSurface ui;
  const Bytes info = Element(kInfo, InfoKids());
  const Bytes first = Cat({Cluster(0, {SimpleBlock(0)}), Void(2u << 20, 4)});
  struct Case {
    const char* name;
    Bytes media;
    RunOutcome outcome;
  };
  const Case cases[] = {
      {"no Cues", Cat({first, Cluster(3000, {SimpleBlock(200)})}), RunOutcome::CheckedAddable},
      {"Cues behind the Clusters", Cat({first, Cluster(3000, {SimpleBlock(200)}), Cues(100)}), RunOutcome::NoRoom},
      {"Cues behind a Cluster left open", Cat({first, UnknownCluster(3000, {SimpleBlock(200)}), Cues(100)}),
       RunOutcome::NoRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = File(Seg::Unknown8, Cat({info, Tracks(), c.media}));
    ASSERT_GT(file.size(), kHeadLimit);
    MemorySource source(file.data(), file.size());
    const RunReport r = AssessRecording(source, file.size(), ui);
    EXPECT_EQ(r.outcome, c.outcome);
    if (c.outcome == RunOutcome::CheckedAddable) {
      EXPECT_EQ(RoomOf(r.change.value_or(Change{})), RoomKind::SegmentSizeField);
    }
  }
}

TEST(DurationInsert, RoomsTriedInOrder) {
  struct Case {
    const char* name;
    Seg seg;
    int infoWidth;
    size_t infoVoid;  // 0: none
    size_t topVoid;   // 0: none
    std::optional<RoomKind> room;
  };
  const Case cases[] = {
      {"all four", Seg::Unknown8, 8, 12, 20, RoomKind::InfoVoid},
      {"info void too small", Seg::Unknown8, 8, 6, 20, RoomKind::InfoSizeField},
      {"narrow info size", Seg::Unknown8, 1, 0, 20, RoomKind::TopVoid},
      {"2-byte info size", Seg::Unknown8, 2, 0, 20, RoomKind::TopVoid},
      {"top void too small", Seg::Unknown8, 1, 0, 6, RoomKind::SegmentSizeField},
      {"segment size only", Seg::Unknown8, 1, 0, 0, RoomKind::SegmentSizeField},
      {"known segment's wide size field", Seg::Known, 1, 0, 0, RoomKind::Gathered},
      {"small voids together", Seg::KnownNarrow, 1, 6, 6, RoomKind::Gathered},
      {"narrow known segment", Seg::KnownNarrow, 1, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes kids = InfoKids();
    if (c.infoVoid) kids = Cat({kids, Void(c.infoVoid)});
    const Bytes top = c.topVoid ? Void(c.topVoid) : Bytes{};
    const Bytes file = File(c.seg, Cat({top, Element(kInfo, kids, c.infoWidth), Tracks(), Clusters()}));
    const Change plan = Plan(file);
    EXPECT_EQ(RoomOf(plan), c.room) << NameOf(RoomOf(plan));
    if (RoomOf(plan)) ExpectSoundWrite(file, plan, kTicks);
  }
}

// A CRC-32 that holds is recomputed over the new content; one that was already
// wrong keeps its bytes.
TEST(DurationInsert, Crc32KeptTrueOrLeftStale) {
  struct Case {
    const char* name;
    bool stale;
    std::optional<RoomKind> room;
    Bytes file;
  };
  const Bytes kids = InfoKids();
  const auto infoWithVoid = [&](bool stale) { return WithCrc(kInfo, Cat({kids, Void(11)}), 0, stale); };
  const auto seekHeadFile = [&](bool stale) {
    const Bytes sh = SeekHead({{kInfo, 0, 1}}, 1);
    const uint64_t infoAt = sh.size() + 20;
    return File(Seg::Known, Cat({SeekHead({{kInfo, infoAt, 1}}, stale ? 2 : 1), Void(20),
                                 WithCrc(kInfo, kids, 0, stale), Tracks(), Clusters()}));
  };
  const Case cases[] = {
      {"info void, true", false, RoomKind::InfoVoid,
       File(Seg::Known, Cat({infoWithVoid(false), Tracks(), Clusters()}))},
      {"info void, stale", true, RoomKind::InfoVoid, File(Seg::Known, Cat({infoWithVoid(true), Tracks(), Clusters()}))},
      {"info size field, true", false, RoomKind::InfoSizeField,
       File(Seg::Known, Cat({WithCrc(kInfo, kids, 8), Tracks(), Clusters()}))},
      {"info size field, stale", true, RoomKind::InfoSizeField,
       File(Seg::Known, Cat({WithCrc(kInfo, kids, 8, true), Tracks(), Clusters()}))},
      {"top void, info and seekhead true", false, RoomKind::TopVoid, seekHeadFile(false)},
      {"top void, info and seekhead stale", true, RoomKind::TopVoid, seekHeadFile(true)},
      {"segment size, true", false, RoomKind::SegmentSizeField,
       File(Seg::Unknown8, Cat({WithCrc(kInfo, kids), Tracks(), Clusters()}))},
      {"segment size, stale", true, RoomKind::SegmentSizeField,
       File(Seg::Unknown8, Cat({WithCrc(kInfo, kids, 0, true), Tracks(), Clusters()}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Change plan = Plan(c.file);
    ASSERT_EQ(RoomOf(plan), c.room) << NameOf(RoomOf(plan));
    ExpectSoundWrite(c.file, plan, kTicks);
    const Bytes after = Apply(c.file, plan);
    const View was = Walk(c.file);
    const View now = Walk(after);
    for (size_t i = 0; i < was.top.size(); ++i) {
      if (was.top[i].id != kInfo && was.top[i].id != kSeekHead) continue;
      // The same top-level element after the write (a Void may be gone, but not these).
      const auto same =
          std::find_if(now.top.begin(), now.top.end(), [&](const Node& n) { return n.id == was.top[i].id; });
      ASSERT_NE(same, now.top.end());
      const Node oldCrc = Kids(c.file, was.top[i])[0];
      const Node newCrc = Kids(after, *same)[0];
      ASSERT_EQ(oldCrc.id, kCrc);
      ASSERT_EQ(newCrc.id, kCrc);
      EXPECT_EQ(CrcHolds(after, *same), !c.stale);
      if (c.stale) {
        EXPECT_TRUE(std::equal(c.file.begin() + static_cast<long>(oldCrc.data),
                               c.file.begin() + static_cast<long>(oldCrc.End()),
                               after.begin() + static_cast<long>(newCrc.data)));
      }
    }
  }
}

TEST(DurationInsert, NothingPlannedForHeadsItCannotTrust) {
  const Bytes kids = InfoKids();
  const Bytes info = Element(kInfo, Cat({kids, Void(11)}));
  const Bytes good = Cat({info, Tracks(), Clusters()});
  ASSERT_EQ(RoomOf(Plan(File(Seg::Unknown8, good))), RoomKind::InfoVoid);
  Bytes tailless = Element(kInfo, Cat({kids, Void(11)}));
  tailless[4] = static_cast<uint8_t>(tailless[4] + 1);  // Info one byte longer than its children
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"a Duration already there",
       File(Seg::Unknown8, Cat({Element(kInfo, Cat({kids, Float8(kDuration, 0.0), Void(11)})), Tracks(), Clusters()}))},
      {"two Infos", File(Seg::Unknown8, Cat({info, info, Tracks(), Clusters()}))},
      {"Info of unknown size",
       File(Seg::Unknown8, Cat({IdBytes(kInfo), UnknownSize(8), kids, Void(11), Tracks(), Clusters()}))},
      {"Info's last child runs past its end", File(Seg::Unknown8, Cat({tailless, Tracks(), Clusters()}))},
      {"no Info", File(Seg::Unknown8, Cat({Void(20), Tracks(), Clusters()}))},
      {"CRC-32 not first in Info",
       File(Seg::Unknown8,
            Cat({Element(kInfo, Cat({kids, Element(kCrc, Bytes(4, 0)), Void(11)})), Tracks(), Clusters()}))},
      {"Tracks of unknown size", File(Seg::Unknown8, Cat({info, IdBytes(kTracks), UnknownSize(8), Clusters()}))},
      {"no Cluster", File(Seg::Unknown8, Cat({info, Tracks()}))},
      {"another DocType", File(Seg::Unknown8, good, "matroskb")},
      {"a Void between the EBML header and the Segment",
       Cat({EbmlHeader(), Void(4), SegmentHeader(Seg::Unknown8, 0), good})},
      {"a 5-byte ID among the Segment's children", File(Seg::Unknown8, Cat({Hex("08 01 02 03 04 80"), good}))},
  };
  for (const auto& c : cases) EXPECT_EQ(RoomOf(Plan(c.file)), std::nullopt) << c.name;

  const Bytes file = File(Seg::Unknown8, good);
  Bytes notEbml = file;
  notEbml[3] = 0xA4;
  EXPECT_EQ(RoomOf(Plan(notEbml)), std::nullopt);
  EXPECT_EQ(RoomOf(Plan(file, 0)), std::nullopt);
  EXPECT_EQ(RoomOf(Plan(Bytes{})), std::nullopt);
}

// Every head cut shorter than the first Cluster's header plans nothing; every
// longer one plans what the whole file gives.
TEST(DurationInsert, HeadCutBeforeTheFirstClusterPlansNothing) {
  const Bytes files[] = {
      File(Seg::Unknown8, Cat({Element(kInfo, Cat({InfoKids(), Void(11)})), Tracks(), Clusters()})),
      File(Seg::Unknown8, Cat({Element(kInfo, InfoKids()), Tracks(), Clusters(true)}), "webm"),
      ReadFixture("gst_streamable.mkv"),
      ReadFixture("ffmpeg_pipe.mkv"),
  };
  for (const Bytes& file : files) {
    const View v = Walk(file);
    ASSERT_TRUE(v.ok);
    const Change whole = Plan(file);
    ASSERT_NE(RoomOf(whole), std::nullopt);
    Node cluster;
    ASSERT_TRUE(NodeAt(file, v.firstCluster, file.size(), cluster));
    for (uint64_t length = 0; length <= file.size(); ++length) {
      const Change cut = PlanOn(file, length, file.size(), kTicks);
      if (length < cluster.data) {
        ASSERT_EQ(RoomOf(cut), std::nullopt) << length;
      } else {
        ASSERT_EQ(RoomOf(cut), RoomOf(whole)) << length;
        ASSERT_EQ(cut.regionPos, whole.regionPos);
        ASSERT_EQ(cut.newBytes, whole.newBytes);
      }
    }
  }
}

TEST(DurationInsert, KilledFfmpegLikeFileReadByMkvInfo) {
  // ffmpeg killed mid-recording: a 6-byte Void where the CRC-32 would go, the
  // 11-byte reserve at Info's end, an 8-byte unknown Segment size.
  const Bytes reserve = Hex("EC 01 00 00 00 00 00 00 02 00 00");
  const Bytes file =
      File(Seg::Unknown8, Cat({Element(kInfo, Cat({Void(6), InfoKids(), reserve})), Tracks(), Clusters()}));
  const Change plan = Plan(file);
  ASSERT_EQ(RoomOf(plan), RoomKind::InfoVoid);
  EXPECT_EQ(plan.oldBytes, reserve);
  EXPECT_EQ(plan.newBytes, kLongDuration);
  ExpectSoundWrite(file, plan, kTicks);
  ExpectMkvInfoReads(file, plan, kTicks);
}

// Many built heads: whatever the plan, the write keeps the promises.
TEST(DurationInsert, PropertyOverBuiltHeads) {
  std::mt19937 rng(20261216);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::map<std::optional<RoomKind>, int> rooms;
  std::map<std::optional<RoomKind>, int> readByMkvInfo;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const Seg seg = pick(3) == 0 ? Seg::Known : (pick(5) == 0 ? Seg::Unknown1 : Seg::Unknown8);
    // Info: children with an optional Void somewhere, an optional CRC-32, a size field of any width that holds it.
    Bytes kids = Cat({UInt(0x2AD7B1, 1000000), Element(0x4D80, Bytes(static_cast<size_t>(pick(50)), 'm'))});
    if (pick(3) == 0) kids = Cat({kids, Void(static_cast<size_t>(2 + pick(24)))});
    kids = Cat({kids, Element(0x5741, Bytes(static_cast<size_t>(pick(8)), 'w'))});
    const int infoCrc = pick(3);
    const int infoWidth = std::max(static_cast<int>(SizeField(kids.size() + 6).size()), 1 + pick(8));
    const Bytes info = infoCrc == 0 ? Element(kInfo, kids, infoWidth) : WithCrc(kInfo, kids, infoWidth, infoCrc == 2);
    // Top level: [Void] SeekHead [Void] Info [Void] Tracks [Tags] [Void] [Cues] Clusters.
    std::vector<Bytes> parts;
    std::vector<uint32_t> ids;
    const auto add = [&](const Bytes& b, uint32_t id) {
      parts.push_back(b);
      ids.push_back(id);
    };
    const auto maybeVoid = [&] {
      const auto length = static_cast<size_t>(2 + pick(30));
      if (pick(4) == 0) add(Void(length, length > 2 ? 1 + pick(2) : 1), kVoid);
    };
    const bool seekHead = pick(2) == 0;
    const int seekCrc = pick(3);
    int width = 1 + pick(2);
    maybeVoid();
    if (seekHead) add(SeekHead({{kInfo, 0, width}, {kTracks, 0, width}, {kTags, 0, width}}, seekCrc), kSeekHead);
    maybeVoid();
    add(info, kInfo);
    maybeVoid();
    add(Tracks(), kTracks);
    if (pick(2) == 0) add(Tags(static_cast<size_t>(pick(300))), kTags);
    maybeVoid();
    if (pick(8) == 0) add(Cues(0), kCues);
    // Now the SeekHead's real positions, widened when one byte does not hold
    // them; entries for missing elements point past the head.
    for (bool fits = !seekHead; !fits; ++width) {
      std::map<uint32_t, uint64_t> at;
      uint64_t pos = 0;
      for (size_t i = 0; i < parts.size(); ++i) {
        if (ids[i] == kSeekHead)
          parts[i] = SeekHead({{kInfo, 0, width}, {kTracks, 0, width}, {kTags, 0, width}}, seekCrc);
        at.emplace(ids[i], pos);
        pos += parts[i].size();
      }
      fits = width > 1 || pos < 256;
      const auto where = [&](uint32_t id) { return at.count(id) ? at[id] : (width == 1 ? 255u : 65000u); };
      for (size_t i = 0; i < parts.size(); ++i)
        if (ids[i] == kSeekHead)
          parts[i] = SeekHead(
              {{kInfo, where(kInfo), width}, {kTracks, where(kTracks), width}, {kTags, where(kTags), width}}, seekCrc);
      if (fits) break;
    }
    Bytes payload;
    for (const auto& p : parts) payload = Cat({payload, p});
    const Bytes file = File(seg, Cat({payload, Clusters(pick(2) == 0)}), pick(2) ? "webm" : "matroska");
    const uint32_t ticks = 1 + static_cast<uint32_t>(rng() % 20000000);
    const Change plan = Plan(file, ticks);
    ++rooms[RoomOf(plan)];
    if (!RoomOf(plan)) continue;
    ExpectSoundWrite(file, plan, ticks);
    if (HasFatalFailure()) return;
    // A few of each kind through mkvinfo, at a value it shows exactly.
    if (readByMkvInfo[RoomOf(plan)] < 3 && HaveMkvInfo()) {
      ++readByMkvInfo[RoomOf(plan)];
      ExpectMkvInfoReads(file, Plan(file, kTicks), kTicks);
    }
  }
  for (std::optional<RoomKind> room :
       {std::optional(RoomKind::InfoVoid), std::optional(RoomKind::InfoSizeField), std::optional(RoomKind::TopVoid),
        std::optional(RoomKind::SegmentSizeField), std::optional<RoomKind>()}) {
    EXPECT_GT(rooms[room], 50) << NameOf(room);
  }
}

}  // namespace
