// An independent model of the play-time measurement, for the tests: the whole
// file in memory, walked with its own EBML decoding, following the measurement
// rules (the last time ends where the latest block of either kind ends, never
// wraps, and a Void inside the last Cluster is stepped over). It shares no code
// with the tool, so the two can be checked against each other on any bytes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct ModelMeasurement {
  enum class Status { NotMatroska, Finalised, NoSegment, NoBlock, OutOfRange, Measured };
  enum class Kind { None, SimpleBlock, BlockGroup };

  Status status = Status::NotMatroska;
  bool hasDuration = false;     // a Duration was found in Info (position/length below)
  uint64_t durationPos = 0;     // payload position
  uint32_t durationLength = 0;  // may be other than 4 or 8; the bytes are kept only up to 8
  std::array<uint8_t, 8> durationBytes{};  // file order, zeros behind the payload
  uint32_t timecodeScale = 0;   // as the Info scan leaves it (1000000 only when a Duration is found)
  uint64_t infoPos = 0;         // the Info element; 0: none
  uint64_t infoDataPos = 0;
  uint64_t infoSize = 0;        // its size field's whole value
  uint64_t tracksPos = 0;       // the Tracks element the Segment scan kept; 0: none
  uint64_t lastClusterPos = 0;  // the last Cluster the Segment scan met; 0: none
  uint32_t lastTime = 0;        // ticks; meaningful when status == Measured

  // How it got there.
  bool finalised = false;        // the top-level walk ended exactly at the end of the file
  uint64_t topScanEnd = 0;       // where the top-level walk stopped
  uint64_t segmentPos = 0;       // 0: none in the head
  uint64_t measuredClusterPos = 0;  // the Cluster whose blocks count: the last one, or an unknown-size one entered after it
  uint32_t clusterTimecode = 0;
  bool clusterTimecodeValid = true;
  bool simpleBlockMet = false;   // a SimpleBlock counted
  bool blockGroupMet = false;    // a BlockGroup's Block counted
  uint32_t blocksCounted = 0;
  int64_t largestEnd = 0;        // relative ticks: block timecode + duration
  Kind largestEndKind = Kind::None;
  uint64_t largestEndDuration = 0;  // the duration part of it, ticks
  int16_t lastSimpleBlockStart = 0;  // relative timecode of the last SimpleBlock counted
  int16_t lastBlockGroupStart = 0;   // and of the last BlockGroup's Block
};

namespace model_measure {

constexpr uint64_t kHeadBytes = uint64_t{1} << 20;  // the head the top-level walk sees
constexpr uint64_t kNoMarker = uint64_t{1} << 63;   // the size of a size field whose first byte is 0
constexpr uint64_t kUnknownReach = (uint64_t{1} << 56) - 1;  // how far an unknown-size Segment reaches
constexpr uint32_t kDefaultScale = 1000000;
// Durations past this make any last time out of range; keeps the sums small.
constexpr uint64_t kDurationCap = uint64_t{1} << 40;
constexpr uint64_t kMaxTracksBytes = uint64_t{16} << 20;  // a larger Tracks gives no durations

enum Id : uint32_t {
  kEbmlId = 0x1A45DFA3,
  kSegmentId = 0x18538067,
  kInfoId = 0x1549A966,
  kTracksId = 0x1654AE6B,
  kClusterId = 0x1F43B675,
  kTimecodeScaleId = 0x2AD7B1,
  kDurationId = 0x4489,
  kTimecodeId = 0xE7,
  kSimpleBlockId = 0xA3,
  kBlockGroupId = 0xA0,
  kBlockId = 0xA1,
  kBlockDurationId = 0x9B,
  kTrackEntryId = 0xAE,
  kTrackNumberId = 0xD7,
  kDefaultDurationId = 0x23E383,
};

// The file, or its first `limit` bytes.
struct Span {
  const uint8_t* bytes;
  uint64_t limit;
  bool Holds(uint64_t from, uint64_t count) const { return from <= limit && count <= limit - from; }
};

// Length of a vint from its first byte: 1 to 8, or 0 for a byte without a marker.
inline unsigned Width(uint8_t first) { return first == 0 ? 0u : static_cast<unsigned>(std::countl_zero(first)) + 1u; }

// One element's header. `size` is kNoMarker when the size field's first byte is 0.
struct Node {
  uint64_t at = 0;
  uint32_t id = 0;  // 0: first byte 0, or an ID of 5 to 8 bytes
  unsigned idWidth = 0;
  unsigned sizeWidth = 0;
  uint64_t size = 0;
  bool unknownSize = false;  // all value bits set
  uint64_t Body() const { return at + idWidth + sizeWidth; }
  uint64_t End() const { return Body() + size; }
};

// The header at `at`, or nothing when its ID or size field is not wholly in the span.
// A first byte of 0, or a size field starting with 0, needs no further byte.
inline std::optional<Node> HeaderAt(const Span& s, uint64_t at) {
  if (!s.Holds(at, 1)) return std::nullopt;
  Node n;
  n.at = at;
  n.idWidth = Width(s.bytes[at]);
  if (n.idWidth == 0) {
    n.size = kNoMarker;
    return n;
  }
  if (!s.Holds(at, uint64_t{n.idWidth} + 1)) return std::nullopt;
  if (n.idWidth <= 4) {
    for (unsigned i = 0; i < n.idWidth; ++i) n.id = n.id << 8 | s.bytes[at + i];
  }
  const uint64_t field = at + n.idWidth;
  n.sizeWidth = Width(s.bytes[field]);
  if (n.sizeWidth == 0) {
    n.size = kNoMarker;
    return n;
  }
  if (!s.Holds(field, n.sizeWidth)) return std::nullopt;
  const uint8_t valueBits = static_cast<uint8_t>(0xFFu >> n.sizeWidth);
  n.size = s.bytes[field] & valueBits;
  bool allOnes = (s.bytes[field] & valueBits) == valueBits;
  for (unsigned i = 1; i < n.sizeWidth; ++i) {
    n.size = n.size << 8 | s.bytes[field + i];
    allOnes = allOnes && s.bytes[field + i] == 0xFF;
  }
  n.unknownSize = allOnes;
  return n;
}

// An unsigned payload of at most 8 bytes that lies wholly in the span.
inline std::optional<uint64_t> UnsignedOf(const Span& s, const Node& n) {
  if (n.size > 8 || !s.Holds(n.Body(), n.size)) return std::nullopt;
  uint64_t v = 0;
  for (uint64_t i = 0; i < n.size; ++i) v = v << 8 | s.bytes[n.Body() + i];
  return v;
}

// Visits the children that start inside [from, to), each header wholly in the
// span, until `visit` returns false, a header is cut or the next step leaves.
template <class Visit>
void Children(const Span& s, uint64_t from, uint64_t to, Visit&& visit) {
  for (uint64_t at = from; at < to;) {
    const std::optional<Node> n = HeaderAt(s, at);
    if (!n || !visit(*n)) return;
    at = n->End();
  }
}

class Model {
 public:
  explicit Model(Span file) : f_(file) {}

  ModelMeasurement Run(bool pastFinalised) {
    ModelMeasurement& m = out_;
    static constexpr uint8_t kEbmlBytes[4] = {0x1A, 0x45, 0xDF, 0xA3};
    if (!f_.Holds(0, 4) || !std::equal(kEbmlBytes, kEbmlBytes + 4, f_.bytes)) {
      m.status = ModelMeasurement::Status::NotMatroska;
      return m;
    }
    const std::optional<Node> segment = TopLevel();
    m.finalised = m.topScanEnd == f_.limit;
    if (m.finalised && !pastFinalised) {
      m.status = ModelMeasurement::Status::Finalised;
      return m;
    }
    if (!segment) {
      m.status = m.finalised ? ModelMeasurement::Status::Finalised : ModelMeasurement::Status::NoSegment;
      return m;
    }
    m.segmentPos = segment->at;
    SegmentChildren(segment->Body());
    if (info_) ReadInfo();
    m.status = cluster_ ? LastCluster() : ModelMeasurement::Status::NoBlock;
    if (m.finalised) m.status = ModelMeasurement::Status::Finalised;
    return m;
  }

 private:
  // The top-level walk over the head; the last Segment whose header lies in it.
  std::optional<Node> TopLevel() {
    const Span head{f_.bytes, std::min(f_.limit, kHeadBytes)};
    std::optional<Node> segment;
    uint64_t at = 0;
    while (at < head.limit) {
      const std::optional<Node> n = HeaderAt(head, at);
      if (!n) break;
      if (n->id == kSegmentId) segment = n;
      // An unknown size, of any width, reaches past the end of any file.
      at = n->id == kSegmentId && n->unknownSize ? n->Body() + kUnknownReach : n->End();
    }
    out_.topScanEnd = at;
    return segment;
  }

  // From the Segment's data to the end of the file, over headers only.
  void SegmentChildren(uint64_t from) {
    Children(f_, from, f_.limit, [&](const Node& n) {
      if (n.id == 0) return false;
      if (n.id == kInfoId) info_ = n;
      if (n.id == kTracksId) tracks_ = n;
      if (n.id == kClusterId) cluster_ = n;
      // No length marker: recorded, but there is no stepping over it.
      if (n.sizeWidth == 0) return false;
      return !(n.id == kClusterId && n.unknownSize);
    });
    if (info_) {
      out_.infoPos = info_->at;
      out_.infoDataPos = info_->Body();
      out_.infoSize = info_->size;
    }
    if (tracks_) out_.tracksPos = tracks_->at;
    if (cluster_) out_.lastClusterPos = cluster_->at;
  }

  void ReadInfo() {
    ModelMeasurement& m = out_;
    // Info's size counts in its low 32 bits only, as the layout keeps it.
    const uint64_t end = info_->Body() + (info_->size & 0xFFFFFFFFu);
    Children(f_, info_->Body(), end, [&](const Node& n) {
      if (n.id == kDurationId) {
        const bool inside = n.End() <= end;
        const bool read = n.size > 8 || n.End() <= f_.limit;
        if (inside && read) {
          if (m.timecodeScale == 0) m.timecodeScale = kDefaultScale;
          m.hasDuration = true;
          m.durationPos = n.Body();
          m.durationLength = static_cast<uint32_t>(n.size);
          if (n.size <= 8) std::copy_n(f_.bytes + n.Body(), n.size, m.durationBytes.begin());
        }
        return false;  // the first Duration ends the walk, taken or not
      }
      if (n.id == 0) return false;
      if (n.id == kTimecodeScaleId) {
        if (n.sizeWidth == 1 && n.size <= 8) {
          const std::optional<uint64_t> v = UnsignedOf(f_, n);
          if (!v) return false;  // cut by the end of the file
          m.timecodeScale = *v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(*v);
        } else {
          m.timecodeScale = 0xFFFFFFFFu;
        }
      }
      return true;
    });
  }

  // The DefaultDuration (ns) of a track: the first TrackEntry with that number.
  std::optional<uint64_t> DefaultDuration(uint64_t track) {
    if (!tracks_) return std::nullopt;
    std::optional<uint64_t> found;
    bool matched = false;
    // Tracks is read as far as the file holds it; a child that runs past its
    // parent or past the file, or that cannot be stepped over, ends that walk.
    const uint64_t tracksEnd = std::min(tracks_->End(), f_.limit);
    if (tracks_->size > kMaxTracksBytes) return std::nullopt;
    Children(f_, tracks_->Body(), tracksEnd, [&](const Node& entry) {
      if (entry.id == 0 || entry.sizeWidth == 0 || entry.End() > tracksEnd) return false;
      if (entry.id != kTrackEntryId) return true;
      std::optional<uint64_t> number, duration;
      Children(f_, entry.Body(), entry.End(), [&](const Node& c) {
        if (c.id == 0 || c.sizeWidth == 0 || c.End() > entry.End()) return false;
        if (c.id == kTrackNumberId) {
          if (auto v = UnsignedOf(f_, c)) number = v;
        } else if (c.id == kDefaultDurationId) {
          if (auto v = UnsignedOf(f_, c)) duration = v;
        }
        return true;
      });
      if (number != track) return true;
      matched = true;
      found = duration;
      return false;
    });
    return matched ? found : std::nullopt;
  }

  // Counts the block whose data is [body, dataEnd) if its track number and both
  // timecode bytes lie in the file, in its own data and before `bound`.
  void Block(ModelMeasurement::Kind kind, uint64_t body, uint64_t dataEnd, uint64_t bound,
             std::optional<uint64_t> blockDuration) {
    const uint64_t limit = std::min({dataEnd, bound, f_.limit});
    if (body >= limit) return;
    const unsigned trackWidth = Width(f_.bytes[body]);
    if (trackWidth == 0) return;  // no track number at all
    const uint64_t tcAt = body + trackWidth;
    if (tcAt + 2 > limit) return;
    uint64_t track = f_.bytes[body] & (0xFFu >> trackWidth);
    for (unsigned i = 1; i < trackWidth; ++i) track = track << 8 | f_.bytes[body + i];
    const auto start = static_cast<int16_t>(static_cast<uint16_t>(f_.bytes[tcAt] << 8 | f_.bytes[tcAt + 1]));

    uint64_t duration = 0;
    // Frames cut off by the end of the file cannot be played: the block counts
    // with its start only.
    if (dataEnd <= f_.limit) {
      if (blockDuration) {
        duration = *blockDuration;
      } else if (const std::optional<uint64_t> dd = DefaultDuration(track)) {
        uint64_t frames = 1;
        const uint64_t flagsAt = tcAt + 2;
        if (flagsAt + 1 < dataEnd && (f_.bytes[flagsAt] & 0x06) != 0) frames = uint64_t{f_.bytes[flagsAt + 1]} + 1;
        duration = Ticks(*dd, frames);
      }
    }
    duration = std::min(duration, kDurationCap);

    ModelMeasurement& m = out_;
    const int64_t end = int64_t{start} + static_cast<int64_t>(duration);
    if (m.blocksCounted == 0 || end > m.largestEnd) {
      m.largestEnd = end;
      m.largestEndKind = kind;
      m.largestEndDuration = duration;
    }
    ++m.blocksCounted;
    if (kind == ModelMeasurement::Kind::SimpleBlock) {
      m.simpleBlockMet = true;
      m.lastSimpleBlockStart = start;
    } else {
      m.blockGroupMet = true;
      m.lastBlockGroupStart = start;
    }
  }

  // ns x frames in ticks, rounded half up, without overflow.
  uint64_t Ticks(uint64_t ns, uint64_t frames) const {
    const uint64_t scale = out_.timecodeScale == 0 ? kDefaultScale : out_.timecodeScale;
    const uint64_t whole = ns / scale;
    const uint64_t rest = ns % scale;  // below 2^32: rest x frames stays small
    if (whole > kDurationCap) return kDurationCap;
    return whole * frames + (rest * frames + scale / 2) / scale;
  }

  void Group(const Node& group) {
    std::optional<Node> block;
    std::optional<uint64_t> blockDuration;
    Children(f_, group.Body(), group.End(), [&](const Node& c) {
      // A child that runs past its group, or cannot be stepped over, ends the walk.
      if (c.id == 0 || c.sizeWidth == 0 || c.unknownSize || c.End() > group.End()) return false;
      if (c.id == kBlockId && !block) block = c;
      if (c.id == kBlockDurationId) {
        if (auto v = UnsignedOf(f_, c)) blockDuration = v;
      }
      return c.sizeWidth != 0;
    });
    if (!block) return;
    Block(ModelMeasurement::Kind::BlockGroup, block->Body(), block->End(), group.End(), blockDuration);
  }

  void Restart(uint64_t clusterAt) {
    ModelMeasurement& m = out_;
    m.measuredClusterPos = clusterAt;
    m.clusterTimecode = 0;
    m.clusterTimecodeValid = true;
    m.simpleBlockMet = m.blockGroupMet = false;
    m.blocksCounted = 0;
    m.largestEnd = 0;
    m.largestEndKind = ModelMeasurement::Kind::None;
    m.largestEndDuration = 0;
    m.lastSimpleBlockStart = m.lastBlockGroupStart = 0;
  }

  // From the last Cluster's data to the end of the file.
  ModelMeasurement::Status LastCluster() {
    ModelMeasurement& m = out_;
    Restart(cluster_->at);
    for (uint64_t at = cluster_->Body(); at < f_.limit;) {
      const std::optional<Node> n = HeaderAt(f_, at);
      // A header without a length marker is not acted on: the walk ends there.
      if (!n || n->idWidth == 0 || n->sizeWidth == 0) break;
      switch (n->id) {
        case kTimecodeId: {
          const std::optional<uint64_t> v = n->sizeWidth == 1 ? UnsignedOf(f_, *n) : std::nullopt;
          m.clusterTimecodeValid = v && *v <= 0xFFFFFFFFu;
          m.clusterTimecode = m.clusterTimecodeValid ? static_cast<uint32_t>(*v) : 0;
          break;
        }
        case kSimpleBlockId:
          Block(ModelMeasurement::Kind::SimpleBlock, n->Body(), n->End(), UINT64_MAX, std::nullopt);
          break;
        case kBlockGroupId:
          Group(*n);
          break;
        case kClusterId:
          // Live writers leave every Cluster open: walk into it and start over.
          if (n->unknownSize) {
            Restart(n->at);
            at = n->Body();
            continue;
          }
          break;
        default:
          break;  // a Void, Cues, ... stepped over by its size
      }
      at = n->End();
    }
    if (m.blocksCounted == 0) return ModelMeasurement::Status::NoBlock;
    const int64_t sum = int64_t{m.clusterTimecode} + m.largestEnd;
    if (!m.clusterTimecodeValid || sum < 0 || sum > int64_t{0xFFFFFFFF}) return ModelMeasurement::Status::OutOfRange;
    m.lastTime = static_cast<uint32_t>(sum);
    return ModelMeasurement::Status::Measured;
  }

  Span f_;
  ModelMeasurement out_;
  std::optional<Node> info_, tracks_, cluster_;
};

}  // namespace model_measure

// The measurement of the first `size` bytes at `data`. With `pastFinalised`
// a finalised file is measured as well (its status stays Finalised).
inline ModelMeasurement ModelMeasure(const uint8_t* data, size_t size, bool pastFinalised = false) {
  return model_measure::Model({data, size}).Run(pastFinalised);
}

inline ModelMeasurement ModelMeasure(const std::vector<uint8_t>& file) { return ModelMeasure(file.data(), file.size()); }

inline const char* ModelStatusName(ModelMeasurement::Status s) {
  switch (s) {
    case ModelMeasurement::Status::NotMatroska: return "NotMatroska";
    case ModelMeasurement::Status::Finalised: return "Finalised";
    case ModelMeasurement::Status::NoSegment: return "NoSegment";
    case ModelMeasurement::Status::NoBlock: return "NoBlock";
    case ModelMeasurement::Status::OutOfRange: return "OutOfRange";
    case ModelMeasurement::Status::Measured: return "Measured";
  }
  return "?";
}
