#include "matroska/head.h"

#include <algorithm>
#include <array>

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
// The largest 8-byte size, as the 8-byte unknown form reads.
constexpr uint64_t kUnknownSegmentReach = (uint64_t{1} << 56) - 1;
// Matroska's defaults for an Audio element's rate and channels, which
// mkvmerge leaves unwritten (an 8 kHz mono track then has neither).
constexpr double kDefaultSamplingFrequency = 8000;
constexpr uint64_t kDefaultChannels = 1;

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

// Info ------------------------------------------------------------------------

struct InfoParse {
  InfoModel& m;
  void Met(const EbmlElement& e) { m.children.push_back(e); }
};

constexpr Row<InfoParse> kInfoRows[] = {
    {ebml_id::kCrc32,
     [](InfoParse& p, ByteSource&, const EbmlElement& e) {
       if (p.m.children.size() == 1 && e.size == kCrcLength) {
         p.m.crc = e;
       } else {
         p.m.crcElsewhere = true;
       }
     }},
    // Info's Duration is its first one, taken or not: it must lie inside
    // Info, its payload read whole.
    {mkv_id::kDuration,
     [](InfoParse& p, ByteSource& source, const EbmlElement& e) {
       InfoModel& m = p.m;
       if (m.durations++ != 0 || e.sizeLength == 0 || e.End() > m.element.End()) return;
       const auto kept = static_cast<uint32_t>(std::min<uint64_t>(e.size, m.durationBytes.size()));
       if (e.size <= m.durationBytes.size() && source.Read(e.DataPos(), m.durationBytes.data(), kept) != kept) return;
       m.duration = e;
     }},
    {mkv_id::kTimecodeScale,
     [](InfoParse& p, ByteSource& source, const EbmlElement& e) {
       if (const Value<uint64_t> v = ReadUnsigned(source, e)) p.m.storedScale = *v;
     }},
};

// Tracks ----------------------------------------------------------------------

void ReadAudio(TrackModel& t, ByteSource& source, const EbmlElement& audio, WalkRules rules);

// A TrackEntry's children; it names a track only with a TrackNumber.
struct EntryParse {
  WalkRules rules;  // the Tracks walk's, for the Audio element too
  TrackModel t;
  bool numbered = false;
};

template <uint64_t TrackModel::*Field>
void TakeNumber(EntryParse& p, ByteSource& source, const EbmlElement& e) {
  if (const Value<uint64_t> v = ReadUnsigned(source, e)) p.t.*Field = *v;
}

constexpr Row<EntryParse> kTrackEntryRows[] = {
    {mkv_id::kTrackNumber,
     [](EntryParse& p, ByteSource& source, const EbmlElement& e) {
       if (const Value<uint64_t> v = ReadUnsigned(source, e)) {
         p.t.number = *v;
         p.numbered = true;
       }
     }},
    {mkv_id::kDefaultDuration, TakeNumber<&TrackModel::defaultDuration>},
    {mkv_id::kCodecDelay, TakeNumber<&TrackModel::codecDelay>},
    {mkv_id::kCodecId,
     [](EntryParse& p, ByteSource& source, const EbmlElement& e) {
       if (auto v = ReadString(source, e, kMaxCodecIdLength)) p.t.facts.codecId = std::move(*v);
     }},
    {mkv_id::kCodecPrivate,
     [](EntryParse& p, ByteSource& source, const EbmlElement& e) {
       if (e.size > kMaxCodecPrivate) return;
       std::vector<uint8_t>& out = p.t.facts.codecPrivate;
       out.resize(static_cast<size_t>(e.size));
       out.resize(source.Read(e.DataPos(), out.data(), static_cast<uint32_t>(out.size())));
     }},
    {mkv_id::kAudio,
     [](EntryParse& p, ByteSource& source, const EbmlElement& e) { ReadAudio(p.t, source, e, p.rules); }},
};

struct AudioParse {
  TrackFacts& f;
};

constexpr Row<AudioParse> kAudioRows[] = {
    // A rate that cannot be read is none.
    {mkv_id::kSamplingFrequency, [](AudioParse& p, ByteSource& source,
                                    const EbmlElement& e) { p.f.samplingFrequency = ReadFloat(source, e).ValueOr(0); }},
    {mkv_id::kOutputSamplingFrequency,
     [](AudioParse& p, ByteSource& source, const EbmlElement& e) {
       p.f.outputSamplingFrequency = ReadFloat(source, e).ValueOr(0);
     }},
    {mkv_id::kChannels, [](AudioParse& p, ByteSource& source,
                           const EbmlElement& e) { p.f.channels = ReadUnsigned(source, e).ValueOr(p.f.channels); }},
    {mkv_id::kBitDepth, [](AudioParse& p, ByteSource& source,
                           const EbmlElement& e) { p.f.bitDepth = ReadUnsigned(source, e).ValueOr(p.f.bitDepth); }},
};

void ReadAudio(TrackModel& t, ByteSource& source, const EbmlElement& audio, WalkRules rules) {
  t.facts.samplingFrequency = kDefaultSamplingFrequency;
  t.facts.channels = kDefaultChannels;
  AudioParse p{t.facts};
  ParseChildren<AudioParse>(source, audio, rules, kAudioRows, p);
}

struct TracksParse {
  WalkRules rules;
  std::vector<TrackModel>& out;
};

constexpr Row<TracksParse> kTracksRows[] = {
    {mkv_id::kTrackEntry,
     [](TracksParse& p, ByteSource& source, const EbmlElement& e) {
       EntryParse entry;
       entry.rules = p.rules;
       ParseChildren<EntryParse>(source, e, p.rules, kTrackEntryRows, entry);
       if (entry.numbered) p.out.push_back(std::move(entry.t));
     }},
};

// SeekHead --------------------------------------------------------------------

// One Seek: exactly one SeekID and one SeekPosition, and Voids.
struct SeekParse {
  SeekEntry entry;
  int ids = 0;
  int positions = 0;
  bool bad = false;
  void Unlisted(const EbmlElement&) { bad = true; }
};

constexpr Row<SeekParse> kSeekRows[] = {
    {mkv_id::kSeekId,
     [](SeekParse& p, ByteSource& source, const EbmlElement& e) {
       const Value<uint64_t> id = ReadUnsigned(source, e);
       if (e.size < 1 || e.size > kMaxSeekIdLength || !id) {
         p.bad = true;
         return;
       }
       p.entry.id = static_cast<uint32_t>(*id);
       ++p.ids;
     }},
    {mkv_id::kSeekPosition,
     [](SeekParse& p, ByteSource& source, const EbmlElement& e) {
       const Value<uint64_t> position = ReadUnsigned(source, e);
       if (e.size < 1 || !position) {
         p.bad = true;
         return;
       }
       p.entry.width = static_cast<uint32_t>(e.size);
       p.entry.valuePos = e.DataPos();
       p.entry.position = *position;
       ++p.positions;
     }},
    {ebml_id::kVoid, nullptr},
};

// Every child a Seek, a Void or a first CRC-32, each whole.
struct SeekHeadParse {
  SeekHeadModel& m;
  size_t children = 0;
  void Met(const EbmlElement&) { ++children; }
  void Unlisted(const EbmlElement&) { m.readable = false; }
};

constexpr Row<SeekHeadParse> kSeekHeadRows[] = {
    {ebml_id::kCrc32,
     [](SeekHeadParse& p, ByteSource& source, const EbmlElement& e) {
       if (p.children != 1 || e.size != kCrcLength) {
         p.m.readable = false;
         return;
       }
       p.m.crcTrue = CrcHolds(source, e, p.m.element.End());
     }},
    {mkv_id::kSeek,
     [](SeekHeadParse& p, ByteSource& source, const EbmlElement& e) {
       SeekParse seek;
       const WalkEnd end =
           ParseChildren<SeekParse>(source, e, RulesFor(ParseMode::Strict, Master::Segment), kSeekRows, seek);
       if (end != WalkEnd::Done || seek.bad || seek.ids != 1 || seek.positions != 1) {
         p.m.readable = false;
         return;
       }
       p.m.entries.push_back(seek.entry);
     }},
    {ebml_id::kVoid, nullptr},
};

SeekHeadModel ParseSeekHead(ByteSource& source, const EbmlElement& seekHead) {
  SeekHeadModel m;
  m.element = seekHead;
  SeekHeadParse p{m};
  const WalkEnd end =
      ParseChildren<SeekHeadParse>(source, seekHead, RulesFor(ParseMode::Strict, Master::Segment), kSeekHeadRows, p);
  if (end != WalkEnd::Done) m.readable = false;
  return m;
}

// The EBML header -------------------------------------------------------------

// Exactly one DocType, naming Matroska or WebM.
struct EbmlHeaderParse {
  std::optional<std::string> docType;
  int docTypes = 0;
  bool bad = false;
};

constexpr Row<EbmlHeaderParse> kEbmlHeaderRows[] = {
    {ebml_id::kDocType,
     [](EbmlHeaderParse& p, ByteSource& source, const EbmlElement& e) {
       const Value<std::string> text = ReadString(source, e, kMaxDocTypeLength);
       if (!text || (*text != "matroska" && *text != "webm")) p.bad = true;
       if (text) p.docType = *text;
       ++p.docTypes;
     }},
};

std::optional<std::string> DocTypeOf(ByteSource& source, const EbmlElement& ebml, uint64_t headLength) {
  if (ebml.End() > headLength) return std::nullopt;
  EbmlHeaderParse p;
  const WalkEnd end =
      ParseChildren<EbmlHeaderParse>(source, ebml, RulesFor(ParseMode::Strict, Master::Segment), kEbmlHeaderRows, p);
  if (end != WalkEnd::Done || p.bad || p.docTypes != 1) return std::nullopt;
  return p.docType;
}

// The walks of the head ---------------------------------------------------------

// Walks the top level of the head's `length` bytes. At offset 0 only an EBML
// header may stand: anything else ends the walk before it is visited.
bool WalkTop(ByteSource& file, uint64_t length, HeadModel& h, const HeadVisit& visit) {
  // The head's bytes alone: the top level is walked in what was read, a header
  // that runs past it cut.
  LimitedSource source(file, length);
  ChildWalk walk(source, 0, length, RulesFor(ParseMode::Measure, Master::Top));
  EbmlElement e;
  while (walk.Next(e)) {
    if (h.top.empty() && e.id != ebml_id::kEbml) return false;
    h.top.push_back(e);
    if (e.id == ebml_id::kEbml) h.ebml = e;
    if (e.id == mkv_id::kInfo) h.topInfo = e;
    if (e.id == mkv_id::kCluster) h.topCluster = e;
    if (e.id == mkv_id::kSegment) {
      h.segment = e;
      // An unknown-size Segment reaches to the end of any file, whatever the
      // width of its size field: a 1-byte FF is no 127-byte Segment.
      if (e.unknownSize) walk.Reach(kUnknownSegmentReach);
    }
    if (visit && !visit(HeadLevel::Top, h, walk.Position())) {
      h.stopped = HeadLevel::Top;
      return true;
    }
  }
  // A header cut off at offset 0 is an EBML header only when its whole ID was read as one.
  if (h.top.empty() && walk.Reason() != WalkEnd::Done && e.id != ebml_id::kEbml) return false;
  h.topEnd = walk.Position();
  return true;
}

// The IDs of the Segment's own children: where a damaged header is stepped
// over, the walk goes on at the next of these.
bool SegmentChildId(uint32_t id) {
  switch (id) {
    case mkv_id::kSeekHead:
    case mkv_id::kInfo:
    case mkv_id::kTracks:
    case mkv_id::kChapters:
    case mkv_id::kCluster:
    case mkv_id::kCues:
    case mkv_id::kAttachments:
    case mkv_id::kTags:
      return true;
    default:
      return false;
  }
}

// A Segment child's ID is 4 bytes.
constexpr uint32_t kSegmentChildIdLength = 4;
// A head damaged in more places than this is not measured past them.
constexpr size_t kMaxResyncs = 16;

// Where the walk goes on after the damaged header at `damaged`: the first
// place after it, in the head, where an ID of the Segment's own children
// begins a whole header, and the element it begins is a Cluster or ends
// where another one (or a Void) begins, or at the end of the file.
std::optional<uint64_t> Resync(ByteSource& source, uint64_t size, uint64_t damaged) {
  const uint64_t limit = std::min(size, kHeadLimit);
  LimitedSource head(source, limit);
  const auto idAt = [&head](uint64_t at) -> uint32_t {
    uint8_t id[kSegmentChildIdLength] = {};
    if (head.Read(at, id, kSegmentChildIdLength) != kSegmentChildIdLength) return 0;
    return static_cast<uint32_t>(LoadBE(id, kSegmentChildIdLength));
  };
  for (uint64_t at = damaged + 1; at + kSegmentChildIdLength <= limit; ++at) {
    if (!SegmentChildId(idAt(at))) continue;
    EbmlElement e;
    if (ReadElement(head, at, limit, e) != HeaderFit::Whole || e.sizeLength == 0) continue;
    if (e.id == mkv_id::kCluster) return at;
    if (e.unknownSize || e.End() < at) continue;
    uint8_t next = 0;
    if (e.End() == size || SegmentChildId(idAt(e.End())) ||
        (head.Read(e.End(), &next, 1) == 1 && next == ebml_id::kVoid))
      return at;
  }
  return std::nullopt;
}

// The Segment's children from `from` up to its first Cluster, which alone
// may be of unknown size or run past the end. False when the visit stopped
// it; `damaged` gives where the element it ended at begins.
bool WalkChildren(ByteSource& source, uint64_t from, uint64_t end, ParseMode mode, HeadModel& h, const HeadVisit& visit,
                  uint64_t& damaged) {
  ChildWalk walk(source, from, end, RulesFor(mode, Master::Segment));
  EbmlElement e;
  while (walk.Next(e)) {
    if (e.id == mkv_id::kCluster) {
      h.firstCluster = e;
      break;
    }
    h.children.push_back(e);
    if (e.id == mkv_id::kInfo) {
      h.info.emplace().element = e;
      ++h.infos;
    }
    if (e.id == mkv_id::kTracks) h.tracksElement = e;
    if (visit && !visit(HeadLevel::Segment, h, walk.Position())) {
      h.stopped = HeadLevel::Segment;
      return false;
    }
  }
  h.childrenEnd = walk.Reason();
  const bool clusterLeft = h.childrenEnd == WalkEnd::UnknownSizeChild || h.childrenEnd == WalkEnd::OverflowsParent;
  if (!h.firstCluster && clusterLeft && e.id == mkv_id::kCluster) h.firstCluster = e;
  // A size field with no length marker was given as a child: the damage is its header.
  damaged = e.idLength != 0 && e.sizeLength == 0 ? e.pos : walk.Position();
  return true;
}

// The Segment's children up to its first Cluster. The measurement steps over
// a damaged header to the next child of the Segment's own.
void WalkSegment(ByteSource& source, uint64_t size, ParseMode mode, HeadModel& h, const HeadVisit& visit) {
  const EbmlElement& segment = *h.segment;
  uint64_t end = size;
  if (mode == ParseMode::Strict && !segment.unknownSize && segment.End() < size) end = segment.End();
  uint64_t from = segment.DataPos();
  uint64_t at = 0;
  while (WalkChildren(source, from, end, mode, h, visit, at)) {
    const bool damaged = h.childrenEnd == WalkEnd::ZeroSizeByte || h.childrenEnd == WalkEnd::LongId;
    if (mode != ParseMode::Measure || h.firstCluster || !damaged || h.resyncs.size() == kMaxResyncs) return;
    const std::optional<uint64_t> next = Resync(source, size, at);
    if (!next) return;
    h.resyncs.push_back({at, *next});
    from = *next;
  }
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
  const auto& table = CrcTable();
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

WalkRules RulesFor(ParseMode mode, Master master) {
  // A BlockGroup is walked strictly in every mode.
  if (mode == ParseMode::Strict || master == Master::BlockGroup) return {};
  switch (master) {
    // The top level of the head, in memory: every child as the bytes make it.
    case Master::Top:
      return {.keepOverflow = true,
              .keepZeroSizeByte = true,
              .keepZeroIdByte = true,
              .stepLongIds = true,
              .stepUnknownSize = true};
    // A child whose size field has no length marker is still recorded; the walk ends behind it.
    case Master::Segment:
    case Master::Info:
      return {.keepOverflow = true, .keepZeroSizeByte = true, .stepUnknownSize = true};
    // Only what was read is walked; a child that runs past its parent, or past
    // what was read, ends the walk that met it.
    case Master::Tracks:
      return {.stepUnknownSize = true};
    // Headers cut by the end of the file end the walk; a long ID or an
    // unknown size is stepped over; a child past its parent is still read,
    // and ends the walk.
    case Master::Cluster:
      return {.keepOverflow = true, .stepLongIds = true, .stepUnknownSize = true};
    case Master::BlockGroup:
      break;
  }
  return {};
}

bool EndsOpenCluster(uint32_t id) { return SegmentChildId(id); }

std::optional<double> DurationSeconds(const uint8_t* payload, uint64_t length, uint32_t timeCodeScale) {
  if (!DurationWidth(length)) return std::nullopt;
  const Value<double> stored = FloatPayload({payload, static_cast<size_t>(length)});
  return *stored / (1e9 / timeCodeScale);
}

uint32_t InfoModel::ScaleInForce() const {
  if (!storedScale || *storedScale == 0 || *storedScale > UINT32_MAX) return kDefaultTimecodeScale;
  return static_cast<uint32_t>(*storedScale);
}

bool InfoModel::HoldsDurationAt(uint64_t payloadPos, uint64_t length) const {
  return duration && duration->DataPos() == payloadPos && duration->size == length;
}

InfoModel ParseInfo(ByteSource& source, const EbmlElement& info, ParseMode mode) {
  InfoModel m;
  m.element = info;
  InfoParse p{m};
  m.end = ParseChildren<InfoParse>(source, info, RulesFor(mode, Master::Info), kInfoRows, p);
  if (m.crc) m.crcTrue = CrcHolds(source, *m.crc, info.End());
  return m;
}

std::vector<TrackModel> ParseTracks(ByteSource& source, const EbmlElement& tracks, ParseMode mode) {
  std::vector<TrackModel> out;
  if (tracks.size > kMaxTracksSize) return out;
  // Tracks is read whole, once; its children are walked in memory, at
  // offsets from its data.
  std::vector<uint8_t> data(static_cast<size_t>(tracks.size));
  const uint32_t got = source.Read(tracks.DataPos(), data.data(), static_cast<uint32_t>(data.size()));
  MemorySource bytes(data.data(), got);
  TracksParse p{RulesFor(mode, Master::Tracks), out};
  ParseChildren<TracksParse>(bytes, 0, got, p.rules, kTracksRows, p);
  return out;
}

bool HeadModel::SegmentFirst() const {
  return !top.empty() && top.front().id == ebml_id::kEbml && segment && segment->pos == top.front().End() &&
         segment->sizeLength != 0;
}

bool HeadModel::SeekHeadsReadable() const {
  return std::all_of(seekHeads.begin(), seekHeads.end(), [](const SeekHeadModel& s) { return s.readable; });
}

bool HeadModel::WholeForAWrite() const {
  return docType && SegmentFirst() && firstCluster && infos == 1 && info && info->WellFormed();
}

Expected<HeadModel, HeadFault> ParseHead(ByteSource& source, uint64_t size, ParseMode mode, const HeadVisit& visit) {
  HeadModel h;
  const uint64_t headLength = std::min(size, kHeadLimit);
  if (headLength == 0 || !WalkTop(source, headLength, h, visit)) return {std::nullopt, HeadFault::NotEbml};
  if (h.stopped) return {std::move(h)};
  if (!h.top.empty()) h.docType = DocTypeOf(source, h.top.front(), headLength);
  if (!h.segment || h.segment->sizeLength == 0) return {std::move(h)};
  WalkSegment(source, size, mode, h, visit);
  if (h.info) h.info = ParseInfo(source, h.info->element, mode);
  if (h.tracksElement) h.tracks = ParseTracks(source, *h.tracksElement, mode);
  for (const EbmlElement& child : h.children)
    if (child.id == mkv_id::kSeekHead) h.seekHeads.push_back(ParseSeekHead(source, child));
  return {std::move(h)};
}

Expected<HeadModel, HeadFault> ParseHead(const uint8_t* bytes, uint64_t length, ParseMode mode) {
  MemorySource source(bytes, length);
  return ParseHead(source, length, mode);
}
