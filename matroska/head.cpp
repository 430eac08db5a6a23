#include "matroska/head.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ebml/value.h"

namespace {

// A master whose CRC-32 is checked is small; a larger one is not worth reading whole.
constexpr uint64_t kMaxCoveredSize = 16u << 20;
// Tracks is small; a larger one is not read.
constexpr uint64_t kMaxTracksSize = 16u << 20;
constexpr uint64_t kMaxCodecPrivate = 1u << 20;
constexpr uint64_t kMaxCodecIdLength = 256;
// DocType is "matroska" or "webm"; anything much longer is neither.
constexpr uint64_t kMaxDocTypeLength = 64;
// SeekID holds an ID of 1 to 4 bytes; SeekPosition an unsigned number.
constexpr uint64_t kMaxSeekIdLength = 4;

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// Whether the CRC-32 `crc` holds over the rest of its parent, up to `parentEnd`.
bool CrcHolds(ByteSource& source, const EbmlElement& crc, uint64_t parentEnd) {
  if (crc.size != kCrcLength || crc.End() > parentEnd || parentEnd - crc.End() > kMaxCoveredSize) return false;
  uint8_t stored[kCrcLength] = {};
  std::vector<uint8_t> covered(static_cast<size_t>(parentEnd - crc.End()));
  const auto length = static_cast<uint32_t>(covered.size());
  return source.Read(crc.DataPos(), stored, kCrcLength) == kCrcLength &&
         source.Read(crc.End(), covered.data(), length) == length &&
         Crc32(covered.data(), covered.size()) == LoadLE32(stored);
}

// Every child of `parent` whole, each with an ID of 1 to 4 bytes and a known
// size, ending by its end; false for anything else.
bool StrictChildren(ByteSource& source, uint64_t from, uint64_t to, std::vector<EbmlElement>& out) {
  out.clear();
  ChildWalk walk(source, from, to, RulesFor(ParseMode::Strict, Master::Segment));
  EbmlElement e;
  while (walk.Next(e)) out.push_back(e);
  return walk.Reason() == WalkEnd::Done;
}

bool ReadSeek(ByteSource& source, const EbmlElement& seek, SeekEntry& entry) {
  std::vector<EbmlElement> children;
  if (!StrictChildren(source, seek.DataPos(), seek.End(), children)) return false;
  int ids = 0;
  int positions = 0;
  for (const EbmlElement& c : children) {
    if (c.id == ebml_id::kSeekId && c.size >= 1 && c.size <= kMaxSeekIdLength) {
      const Value<uint64_t> id = ReadUnsigned(source, c);
      if (!id) return false;
      entry.id = static_cast<uint32_t>(*id);
      ++ids;
    } else if (c.id == ebml_id::kSeekPosition && c.size >= 1) {
      const Value<uint64_t> position = ReadUnsigned(source, c);
      if (!position) return false;
      entry.width = static_cast<uint32_t>(c.size);
      entry.valuePos = c.DataPos();
      entry.position = *position;
      ++positions;
    } else if (c.id != ebml_id::kVoid) {
      return false;
    }
  }
  return ids == 1 && positions == 1;
}

bool ReadSeekHead(ByteSource& source, const EbmlElement& seekHead, SeekHeadModel& model) {
  model.element = seekHead;
  std::vector<EbmlElement> children;
  if (!StrictChildren(source, seekHead.DataPos(), seekHead.End(), children)) return false;
  for (size_t i = 0; i < children.size(); ++i) {
    const EbmlElement& c = children[i];
    if (c.id == ebml_id::kCrc32) {
      if (i != 0 || c.size != kCrcLength) return false;
      model.crcTrue = CrcHolds(source, c, seekHead.End());
    } else if (c.id == ebml_id::kSeek) {
      SeekEntry entry;
      if (!ReadSeek(source, c, entry)) return false;
      model.entries.push_back(entry);
    } else if (c.id != ebml_id::kVoid) {
      return false;
    }
  }
  return true;
}

// The EBML header at the start, with one DocType naming Matroska or WebM.
bool ReadEbmlHeader(ByteSource& source, uint64_t length, EbmlElement& ebml, std::string& docType) {
  ChildWalk top(source, 0, length, RulesFor(ParseMode::Strict, Master::Top));
  if (!top.Next(ebml) || ebml.id != ebml_id::kEbml) return false;
  std::vector<EbmlElement> children;
  if (!StrictChildren(source, ebml.DataPos(), ebml.End(), children)) return false;
  int docTypes = 0;
  for (const EbmlElement& c : children) {
    if (c.id != ebml_id::kDocType) continue;
    const Value<std::string> text = ReadString(source, c, kMaxDocTypeLength);
    if (!text || (*text != "matroska" && *text != "webm")) return false;
    docType = *text;
    ++docTypes;
  }
  return docTypes == 1;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
  const auto& table = CrcTable();
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

WalkRules RulesFor(ParseMode mode, Master master) {
  if (mode == ParseMode::Strict) return {};
  switch (master) {
    // The top level of the head, in memory: every child as the bytes make it.
    case Master::Top:
      return {true, true, true, true, true};
    // A child whose size field has no length marker is still recorded; the walk ends behind it.
    case Master::Segment:
    case Master::Info:
      return {.keepOverflow = true, .keepZeroSizeByte = true, .stepUnknownSize = true};
    // Only what was read is walked; a child that runs past its parent, or past
    // what was read, ends the walk that met it.
    case Master::Tracks:
      return {.stepUnknownSize = true};
  }
  return {};
}

uint32_t InfoModel::ScaleInForce() const {
  if (!storedScale || *storedScale == 0 || *storedScale > UINT32_MAX) return kDefaultTimecodeScale;
  return static_cast<uint32_t>(*storedScale);
}

InfoModel ParseInfo(ByteSource& source, const EbmlElement& info, ParseMode mode) {
  InfoModel m;
  m.element = info;
  const uint64_t end = info.End();
  ChildWalk walk(source, info.DataPos(), end, RulesFor(mode, Master::Info));
  bool crcFirst = true;
  EbmlElement e;
  while (walk.Next(e)) {
    m.children.push_back(e);
    if (e.id == ebml_id::kCrc32) {
      if (m.children.size() == 1 && e.size == kCrcLength) {
        m.crc = e;
      } else {
        crcFirst = false;
      }
    } else if (e.id == ebml_id::kDuration) {
      // Info's Duration is its first one, taken or not: it must lie inside
      // Info, its payload read whole.
      if (m.durations++ != 0 || e.sizeLength == 0 || e.End() > end) continue;
      const auto kept = static_cast<uint32_t>(std::min<uint64_t>(e.size, sizeof m.durationBytes));
      if (e.size <= sizeof m.durationBytes && source.Read(e.DataPos(), m.durationBytes, kept) != kept) continue;
      m.duration = e;
    } else if (e.id == ebml_id::kTimecodeScale) {
      if (const Value<uint64_t> v = ReadUnsigned(source, e)) m.storedScale = *v;
    }
  }
  m.end = walk.Reason();
  m.wellFormed = m.end == WalkEnd::Done && crcFirst;
  if (mode == ParseMode::Strict && m.crc) m.crcTrue = CrcHolds(source, *m.crc, end);
  return m;
}

namespace {

// Tracks as read into memory: positions are offsets into `data`.
struct TracksBytes {
  std::vector<uint8_t> data;
  uint32_t got = 0;
  std::span<const uint8_t> PayloadOf(const EbmlElement& e) const {
    return {data.data() + e.DataPos(), static_cast<size_t>(got - e.DataPos())};
  }
};

// An Audio element's sampling frequencies, channels and bit depth.
void ReadAudio(MemorySource& bytes, const TracksBytes& tracks, const EbmlElement& audio, WalkRules rules,
               TrackModel& t) {
  // Matroska's defaults, which mkvmerge leaves unwritten (an 8 kHz mono track
  // then has neither).
  t.samplingFrequency = 8000;
  t.channels = 1;
  ChildWalk walk(bytes, audio.DataPos(), audio.End(), rules);
  EbmlElement a;
  while (walk.Next(a)) {
    const std::span<const uint8_t> v = tracks.PayloadOf(a);
    if (a.id == ebml_id::kSamplingFrequency) t.samplingFrequency = FloatValue(a, v).ValueOr(0);
    if (a.id == ebml_id::kOutputSamplingFrequency) t.outputSamplingFrequency = FloatValue(a, v).ValueOr(0);
    if (a.id == ebml_id::kChannels) t.channels = UnsignedValue(a, v).ValueOr(t.channels);
    if (a.id == ebml_id::kBitDepth) t.bitDepth = UnsignedValue(a, v).ValueOr(t.bitDepth);
  }
}

// One TrackEntry; none when it has no TrackNumber, since it then names no track.
std::optional<TrackModel> ReadTrackEntry(MemorySource& bytes, const TracksBytes& tracks, const EbmlElement& entry,
                                         WalkRules rules) {
  TrackModel t;
  bool numbered = false;
  ChildWalk children(bytes, entry.DataPos(), entry.End(), rules);
  EbmlElement c;
  while (children.Next(c)) {
    const std::span<const uint8_t> value = tracks.PayloadOf(c);
    if (c.id == ebml_id::kCodecId) {
      if (auto v = StringValue(c, value, kMaxCodecIdLength)) t.codecId = std::move(*v.value);
    } else if (c.id == ebml_id::kCodecPrivate && c.size <= kMaxCodecPrivate) {
      t.codecPrivate.assign(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(c.size));
    } else if (c.id == ebml_id::kAudio) {
      ReadAudio(bytes, tracks, c, rules, t);
    } else if (const Value<uint64_t> number = UnsignedValue(c, value)) {
      if (c.id == ebml_id::kTrackNumber) {
        t.number = *number;
        numbered = true;
      }
      if (c.id == ebml_id::kDefaultDuration) t.defaultDuration = *number;
      if (c.id == ebml_id::kCodecDelay) t.codecDelay = *number;
    }
  }
  if (!numbered) return std::nullopt;
  return t;
}

}  // namespace

std::vector<TrackModel> ParseTracks(ByteSource& source, const EbmlElement& tracks, ParseMode mode) {
  std::vector<TrackModel> out;
  if (!tracks.Found() || tracks.size > kMaxTracksSize) return out;
  // Tracks is read whole, once; its children are walked in memory.
  TracksBytes read;
  read.data.resize(static_cast<size_t>(tracks.size));
  read.got = source.Read(tracks.DataPos(), read.data.data(), static_cast<uint32_t>(read.data.size()));
  MemorySource bytes(read.data.data(), read.got);
  const WalkRules rules = RulesFor(mode, Master::Tracks);
  ChildWalk entries(bytes, 0, read.got, rules);
  EbmlElement entry;
  while (entries.Next(entry)) {
    if (entry.id != ebml_id::kTrackEntry) continue;
    if (auto t = ReadTrackEntry(bytes, read, entry, rules)) out.push_back(std::move(*t));
  }
  return out;
}

std::optional<HeadModel> ParseHead(const uint8_t* bytes, uint64_t length) {
  MemorySource source(bytes, length);
  HeadModel head;
  EbmlElement ebml;
  if (!ReadEbmlHeader(source, length, ebml, head.docType)) return std::nullopt;

  EbmlElement& segment = head.segment;
  if (ReadElement(source, ebml.End(), length, segment) != HeaderFit::Whole || segment.id != ebml_id::kSegment ||
      segment.sizeLength == 0) {
    return std::nullopt;
  }
  uint64_t limit = length;
  if (!segment.unknownSize && segment.size < length - segment.DataPos()) limit = segment.End();

  // The children up to the first Cluster, which alone may be of unknown size
  // or run past the head.
  int infos = 0;
  ChildWalk walk(source, segment.DataPos(), limit, RulesFor(ParseMode::Strict, Master::Segment));
  EbmlElement e;
  while (walk.Next(e) && e.id != ebml_id::kCluster) {
    head.top.push_back(e);
    if (e.id == ebml_id::kInfo) {
      head.info.element = e;
      ++infos;
    }
  }
  const WalkEnd why = walk.Reason();
  const bool clusterMet =
      why == WalkEnd::Walking || why == WalkEnd::UnknownSizeChild || why == WalkEnd::OverflowsParent;
  if (!clusterMet || e.id != ebml_id::kCluster || infos != 1) return std::nullopt;
  head.firstClusterPos = e.pos;

  head.info = ParseInfo(source, head.info.element, ParseMode::Strict);
  if (!head.info.WellFormed()) return std::nullopt;

  for (const EbmlElement& child : head.top) {
    if (child.id != ebml_id::kSeekHead) continue;
    SeekHeadModel model;
    if (!ReadSeekHead(source, child, model)) head.seekHeadsReadable = false;
    head.seekHeads.push_back(model);
  }
  return head;
}

bool HoldsDurationAt(const InfoModel& info, uint64_t payloadPos, uint32_t length) {
  return info.duration && info.duration->DataPos() == payloadPos && info.duration->size == length;
}
