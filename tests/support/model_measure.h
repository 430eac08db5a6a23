// An independent model of the play-time measurement, for the tests: the whole
// file in memory, walked with its own EBML decoding, following the measurement
// rules (the last time ends where the latest whole frame that plays ends, over
// the last Cluster holding a whole block and the one before; frame lengths
// stored, else from the codec library, else the track's frame interval; never
// wraps). It shares no code with the tool but the codec library (tested on its
// own against ffprobe), so the two can be checked against each other on any bytes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "measure/codec/codec.h"

struct ModelMeasurement {
  enum class Status { NotMatroska, Finalised, NoSegment, NoBlock, OutOfRange, Measured };
  enum class Kind { None, SimpleBlock, BlockGroup };

  Status status = Status::NotMatroska;
  bool hasDuration = false;                // a Duration was found in Info (position/length below)
  bool resynced = false;                   // a damaged header before the first Cluster was stepped over
  uint64_t durationPos = 0;                // payload position
  uint32_t durationLength = 0;             // may be other than 4 or 8; the bytes are kept only up to 8
  std::array<uint8_t, 8> durationBytes{};  // file order, zeros behind the payload
  uint32_t timecodeScale = 1000000;        // in force: the stored one when it is a 32-bit number other than 0
  uint64_t infoPos = 0;                    // the Info element; 0: none
  uint64_t infoDataPos = 0;
  uint64_t infoSize = 0;        // its size field's whole value
  uint64_t tracksPos = 0;       // the Tracks element the Segment scan kept; 0: none
  uint64_t lastClusterPos = 0;  // the last Cluster the Segment scan met; 0: none
  uint32_t lastTime = 0;        // ticks; meaningful when status == Measured
  double lastExact = 0;         // the same end unrounded, to the nanosecond: what a Duration holds

  // How it got there.
  bool finalised = false;           // the top-level walk ended exactly at the end of the file
  uint64_t topScanEnd = 0;          // where the top-level walk stopped
  uint64_t segmentPos = 0;          // 0: none in the head
  uint64_t measuredClusterPos = 0;  // the last Cluster holding a whole block
  uint32_t clusterTimecode = 0;
  bool clusterTimecodeValid = true;
  bool simpleBlockMet = false;  // a SimpleBlock counted
  bool blockGroupMet = false;   // a BlockGroup's Block counted
  uint32_t blocksCounted = 0;
  int64_t largestEnd = 0;  // relative ticks: block timecode + duration
  Kind largestEndKind = Kind::None;
  uint64_t largestEndDuration = 0;   // the duration part of it, ticks
  int16_t lastSimpleBlockStart = 0;  // relative timecode of the last SimpleBlock counted
  int16_t lastBlockGroupStart = 0;   // and of the last BlockGroup's Block
};

namespace model_measure {

constexpr uint64_t kHeadBytes = uint64_t{1} << 20;           // the head the top-level walk sees
constexpr uint64_t kNoMarker = uint64_t{1} << 63;            // the size of a size field whose first byte is 0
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
  kCodecIdId = 0x86,
  kCodecPrivateId = 0x63A2,
  kCodecDelayId = 0x56AA,
  kAudioId = 0xE1,
  kDiscardPaddingId = 0x75A2,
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

// The last Clusters found from the end of the file, as the model states the
// rule: where the walk from the first Cluster stops at a byte no element
// begins with, the Clusters that prove themselves from the end answer. A
// Cluster validates when its children tile its data (Cluster children only,
// each inside it, a Timecode before any block, every block's track one the
// head's Tracks names) to its end, to the end of the file, to zeros that run
// there, or (unknown size) to the next Segment child that is none of its own.
// The last validated Cluster covered by none and inside no element a SeekHead
// names, from which the walk meets only Segment children to the end (each
// Cluster one of those), is followed back to eight Clusters: by its PrevSize,
// else to the nearest such Cluster before it that ends where it begins (or
// with only elements of other IDs between); followed on back as far as it
// goes, an element between that holds a Cluster inside it makes that
// candidate fail. Sixteen candidates may fail;
// an EBML header with a Segment behind it before the candidate gives way.
class TailModel {
 public:
  struct Named {
    uint64_t from = 0, to = 0;
  };
  TailModel(const Span& f, uint64_t firstCluster, std::vector<uint64_t> tracks, std::vector<Named> named)
      : f_(f), first_(firstCluster), tracks_(std::move(tracks)), named_(std::move(named)) {}

  // Where the chain begins; none when nothing proves itself.
  std::optional<uint64_t> ChainStart() {
    const uint64_t n = f_.limit;
    last_ = n;
    while (last_ > first_ && f_.bytes[last_ - 1] == 0) --last_;  // [last_, n) is all zeros
    for (uint64_t p = first_; p + 4 <= n; ++p) {
      static constexpr uint8_t kId[4] = {0x1F, 0x43, 0xB6, 0x75};
      if (std::equal(kId, kId + 4, f_.bytes + p)) {
        if (auto c = Validate(p)) all_.push_back(*c);
      }
      static constexpr uint8_t kEbml[4] = {0x1A, 0x45, 0xDF, 0xA3};
      if (std::equal(kEbml, kEbml + 4, f_.bytes + p) && segmentAt_ == 0) {
        const std::optional<Node> e = HeaderAt(f_, p);
        static constexpr uint8_t kSeg[4] = {0x18, 0x53, 0x80, 0x67};
        if (e && e->sizeWidth != 0 && !e->unknownSize && e->End() + 4 <= n &&
            std::equal(kSeg, kSeg + 4, f_.bytes + e->End()))
          segmentAt_ = p;
      }
    }
    for (const Proven& c : all_) {
      bool inNamed = false;
      for (const Named& r : named_) inNamed = inNamed || (r.from <= c.at && c.at < r.to);
      if (!Covered(c.at) && !inNamed) open_.push_back(c);
    }
    int tries = 0;
    for (size_t i = open_.size(); i-- > 0;) {
      if (!ToTheEnd(open_[i].at)) {
        if (++tries >= 16) return std::nullopt;
        continue;
      }
      if (segmentAt_ != 0 && segmentAt_ < open_[i].at) return std::nullopt;
      // Eight Clusters back, then on to where it cannot be followed: no
      // element before holds any of them.
      Proven start = open_[i];
      bool inside = false;
      int k = 1;
      for (Proven c = open_[i]; c.at != first_ && !inside; ++k) {
        const std::optional<Proven> b = Before(c, inside);
        if (!b) break;
        c = *b;
        if (k < 8) start = c;
      }
      if (!inside) return start.at;
      if (++tries >= 16) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  struct Proven {
    uint64_t at = 0, end = 0;
    std::optional<uint64_t> prev;
  };
  static bool ClusterChild(uint32_t id) {
    for (uint32_t c : {0xE7u, 0xA3u, 0xA0u, 0xABu, 0xA7u, 0x5854u, 0xAFu, 0xBFu, 0xECu})
      if (id == c) return true;
    return false;
  }
  static bool NonCluster(uint32_t id) {
    for (uint32_t c :
         {0x114D9B74u, 0x1549A966u, 0x1654AE6Bu, 0x1043A770u, 0x1C53BB6Bu, 0x1941A469u, 0x1254C367u, 0xECu})
      if (id == c) return true;
    return false;
  }
  bool Known(uint64_t track) const { return std::find(tracks_.begin(), tracks_.end(), track) != tracks_.end(); }
  // A block's track, from its data [at, end): true where the file ends first.
  bool TrackOk(uint64_t at, uint64_t end) const {
    if (at >= f_.limit) return true;
    const unsigned w = Width(f_.bytes[at]);
    if (w == 0) return false;
    if (!f_.Holds(at, w)) return true;
    if (at + w > end) return false;
    uint64_t t = f_.bytes[at] & (0xFFu >> w);
    for (unsigned i = 1; i < w; ++i) t = t << 8 | f_.bytes[at + i];
    return Known(t);
  }
  bool GroupOk(const Node& g) const {
    for (uint64_t q = g.Body(); q < g.End();) {
      if (q >= f_.limit) return true;
      const std::optional<Node> c = HeaderAt(f_, q);
      if (!c) return true;
      if (c->idWidth == 0 || c->sizeWidth == 0 || c->unknownSize || c->End() > g.End()) return false;
      if (c->id == kBlockId) return TrackOk(c->Body(), c->End());
      q = c->End();
    }
    return false;
  }
  std::optional<Proven> Validate(uint64_t p) const {
    const std::optional<Node> n = HeaderAt(f_, p);
    if (!n || n->id != kClusterId || n->sizeWidth == 0) return std::nullopt;
    Proven out{p, n->unknownSize ? f_.limit : n->End(), std::nullopt};
    bool timecode = false;
    for (uint64_t q = n->Body();;) {
      if (!n->unknownSize && q == n->End()) return out;
      if (q >= f_.limit || q >= last_) return out;
      const std::optional<Node> c = HeaderAt(f_, q);
      if (!c) return out;
      const bool endsOpen = c->id == kClusterId || (NonCluster(c->id) && c->id != 0xEC);
      if (n->unknownSize && c->idWidth != 0 && endsOpen) {
        out.end = q;
        return out;
      }
      if (c->idWidth == 0 || c->sizeWidth == 0 || c->unknownSize || !ClusterChild(c->id)) return std::nullopt;
      if (!n->unknownSize && c->End() > n->End()) return std::nullopt;
      if (c->id == kTimecodeId) timecode = true;
      if (c->id == kSimpleBlockId && (!timecode || !TrackOk(c->Body(), c->End()))) return std::nullopt;
      if (c->id == kBlockGroupId && (!timecode || !GroupOk(*c))) return std::nullopt;
      if (c->id == 0xAB && !out.prev) out.prev = UnsignedOf(f_, *c);
      q = c->End();
    }
  }
  bool Covered(uint64_t pos) const {
    for (const Proven& c : all_)
      if (c.at < pos && pos < c.end) return true;
    return false;
  }
  const Proven* OpenAt(uint64_t pos) const {
    for (const Proven& c : open_)
      if (c.at == pos) return &c;
    return nullptr;
  }
  bool ToTheEnd(uint64_t pos) const {
    for (;;) {
      if (pos >= f_.limit || pos >= last_) return true;
      const std::optional<Node> e = HeaderAt(f_, pos);
      if (!e) return true;
      if (e->id == kClusterId) {
        const Proven* c = OpenAt(pos);
        if (!c) return false;
        pos = c->end;
        continue;
      }
      if (e->idWidth == 0 || e->sizeWidth == 0 || e->unknownSize || !NonCluster(e->id) || Covered(pos)) return false;
      pos = e->End();
    }
  }
  // The Cluster before `c`; `inside` where an element between holds `c` inside it.
  std::optional<Proven> Before(const Proven& c, bool& inside) const {
    inside = false;
    if (c.prev && *c.prev > 0 && *c.prev <= c.at) {
      if (const Proven* p = OpenAt(c.at - *c.prev); p && p->end == c.at) return *p;
    }
    const Proven* b = nullptr;
    for (const Proven& o : open_)
      if (o.at < c.at) b = &o;
    if (!b) return std::nullopt;
    if (b->end == c.at) return *b;
    if (b->end > c.at) return std::nullopt;
    // Elements of any ID but a Cluster's from its end on, end to end to `c`.
    for (uint64_t pos = b->end; pos < c.at;) {
      const std::optional<Node> e = HeaderAt(f_, pos);
      if (!e || e->id == 0 || e->id == kClusterId || e->sizeWidth == 0 || e->unknownSize || Covered(pos))
        return std::nullopt;
      if (e->End() > c.at) {
        inside = true;
        return std::nullopt;
      }
      pos = e->End();
    }
    return *b;
  }

  Span f_;
  uint64_t first_;
  std::vector<uint64_t> tracks_;
  std::vector<Named> named_;
  uint64_t last_ = 0;
  uint64_t segmentAt_ = 0;    // the first EBML header with a Segment behind it; 0: none
  std::vector<Proven> all_;   // every Cluster that validates
  std::vector<Proven> open_;  // those no other covers, inside no named element
};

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
    std::optional<uint64_t> broken;
    SegmentChildren(segment->Body(), segment->sizeWidth != 0, &broken);
    segmentData_ = segment->Body();
    // The walk through Clusters left open goes on in their blocks.
    if (!broken && cluster_ && cluster_->unknownSize) {
      std::vector<Group> open(1);
      Walk(cluster_->Body(), f_.limit, true, open, &broken);
    }
    if (broken && TailPossible()) FromTheEnd();
    NoteSegment();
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

  // The IDs of the Segment's own children (all of 4 bytes).
  static bool OwnChild(uint32_t id) {
    switch (id) {
      case 0x114D9B74:  // SeekHead
      case kInfoId:
      case kTracksId:
      case 0x1043A770:  // Chapters
      case kClusterId:
      case 0x1C53BB6B:  // Cues
      case 0x1941A469:  // Attachments
      case 0x1254C367:  // Tags
        return true;
      default:
        return false;
    }
  }

  uint32_t Id4At(uint64_t at) const {
    uint32_t id = 0;
    for (uint64_t i = 0; i < 4; ++i) id = id << 8 | f_.bytes[at + i];
    return id;
  }

  // Before the first Cluster, a damaged header at `damaged` is stepped over
  // to the next place in the head where one of the Segment's own IDs begins a
  // whole header of a Cluster, or of an element followed by another of them,
  // a Void, or the end of the file.
  std::optional<uint64_t> Resync(uint64_t damaged) const {
    const uint64_t headEnd = std::min(f_.limit, kHeadBytes);
    const Span head{f_.bytes, headEnd};
    for (uint64_t p = damaged + 1; p + 4 <= headEnd; ++p) {
      if (!OwnChild(Id4At(p))) continue;
      const std::optional<Node> n = HeaderAt(head, p);
      if (!n || n->sizeWidth == 0) continue;
      if (n->id == kClusterId) return p;
      if (n->unknownSize) continue;
      const uint64_t end = n->End();
      if (end == f_.limit || (end + 4 <= headEnd && OwnChild(Id4At(end))) || (end < headEnd && f_.bytes[end] == 0xEC))
        return p;
    }
    return std::nullopt;
  }

  // From the Segment's data to the end of the file, over headers only.
  // A Segment whose size field has no length marker is never walked past
  // its first damage: the tool reads no child of it. `broken` is told where
  // the walk met a byte no element begins with and went no further.
  void SegmentChildren(uint64_t from, bool resyncs, std::optional<uint64_t>* broken) {
    std::optional<uint64_t> damaged;
    const auto visit = [&](const Node& n) {
      if (n.id == 0) {
        damaged = n.at;
        return false;
      }
      // What stands before the first Cluster: the head's.
      if (!firstClusterAt_ && n.id == kTracksId) headTracks_ = n;
      if (!firstClusterAt_ && n.id == kInfoId) headInfo_ = n;
      if (!firstClusterAt_ && n.id == 0x114D9B74 && n.sizeWidth != 0) seekHeads_.push_back(n);
      if (n.id == kInfoId) info_ = n;
      if (n.id == kTracksId) tracks_ = n;
      if (n.id == kClusterId) {
        if (!firstClusterAt_) firstClusterAt_ = n.at;
        cluster_ = n;
        clusters_.push_back(n);
        if (clusters_.size() > kBack) clusters_.erase(clusters_.begin());
      }
      // No length marker: recorded, but there is no stepping over it.
      if (n.sizeWidth == 0) {
        damaged = n.at;
        return false;
      }
      return !(n.id == kClusterId && n.unknownSize);
    };
    // At most 16 damaged places are stepped over.
    for (uint64_t at = from, steps = 0;; ++steps) {
      damaged.reset();
      Children(f_, at, f_.limit, visit);
      if (!damaged) break;
      const std::optional<uint64_t> next = firstClusterAt_ || steps == 16 || !resyncs ? std::nullopt : Resync(*damaged);
      if (!next) {
        *broken = damaged;
        break;
      }
      out_.resynced = true;
      at = *next;
    }
  }

  void NoteSegment() {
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
    const uint64_t end = info_->End();
    bool durationMet = false;
    std::optional<uint64_t> scale;
    // The children in any order: a TimecodeScale behind the Duration counts too.
    Children(f_, info_->Body(), end, [&](const Node& n) {
      if (n.id == kDurationId && !durationMet) {
        // The first Duration is Info's, taken or not.
        durationMet = true;
        const bool inside = n.sizeWidth != 0 && n.End() <= end;
        const bool read = n.size > 8 || n.End() <= f_.limit;
        if (inside && read) {
          m.hasDuration = true;
          m.durationPos = n.Body();
          m.durationLength = static_cast<uint32_t>(n.size);
          if (n.size <= 8) std::copy_n(f_.bytes + n.Body(), n.size, m.durationBytes.begin());
        }
        return true;
      }
      if (n.id == 0) return false;
      // Any size-field width; a payload over 8 bytes or cut by the end of the file is no value.
      if (n.id == kTimecodeScaleId) {
        if (const std::optional<uint64_t> v = UnsignedOf(f_, n)) scale = v;
      }
      return true;
    });
    const bool usable = scale && *scale != 0 && *scale <= 0xFFFFFFFFu;
    m.timecodeScale = usable ? static_cast<uint32_t>(*scale) : kDefaultScale;
  }

  // The head's Tracks is whole in the head and names a track, and no
  // SeekHead names an Info or a Tracks among the Clusters: blocks can be
  // checked, and what is in force is known.
  bool TailPossible() {
    if (!firstClusterAt_ || !headTracks_ || headTracks_->End() > std::min(f_.limit, kHeadBytes)) return false;
    if (TrackNumbers(*headTracks_).empty()) return false;
    for (const auto& [id, at] : Seeks()) {
      if ((id == kInfoId || id == kTracksId) && at >= *firstClusterAt_ && at < f_.limit) return false;
    }
    return true;
  }

  // Each Seek of the head's SeekHeads, walked strictly: its SeekID and where it points.
  std::vector<std::pair<uint32_t, uint64_t>> Seeks() const {
    std::vector<std::pair<uint32_t, uint64_t>> out;
    const auto strict = [&](const Node& parent, uint64_t at) -> std::optional<Node> {
      const std::optional<Node> c = HeaderAt({f_.bytes, std::min(parent.End(), f_.limit)}, at);
      if (!c || c->idWidth == 0 || c->id == 0 || c->sizeWidth == 0 || c->unknownSize || c->End() > parent.End())
        return std::nullopt;
      return c;
    };
    for (const Node& head : seekHeads_) {
      for (uint64_t q = head.Body(); q < head.End();) {
        const std::optional<Node> seek = strict(head, q);
        if (!seek) break;
        q = seek->End();
        if (seek->id != 0x4DBB) continue;
        std::optional<uint64_t> id, position;
        int ids = 0, positions = 0;
        bool bad = false;
        uint64_t r = seek->Body();
        while (r < seek->End()) {
          const std::optional<Node> c = strict(*seek, r);
          if (!c) break;
          r = c->End();
          if (c->id == 0x53AB) {
            id = UnsignedOf(f_, *c);
            bad = bad || c->size < 1 || c->size > 4 || !id;
            ++ids;
          } else if (c->id == 0x53AC) {
            position = UnsignedOf(f_, *c);
            bad = bad || c->size < 1 || !position;
            ++positions;
          } else if (c->id != 0xEC) {
            bad = true;
          }
        }
        if (r != seek->End() || bad || ids != 1 || positions != 1) continue;
        if (*position <= f_.limit - std::min(f_.limit, segmentData_))
          out.emplace_back(static_cast<uint32_t>(*id), segmentData_ + *position);
      }
    }
    return out;
  }

  // Where the walk stopped at damage: the Clusters found from the end, and
  // what is in force among them (else the head's).
  void FromTheEnd() {
    std::vector<TailModel::Named> named;
    for (const auto& [id, at] : Seeks()) {
      if (id == kClusterId || at < *firstClusterAt_ || at >= f_.limit) continue;
      const std::optional<Node> e = HeaderAt(f_, at);
      if (e && e->id == id && e->sizeWidth != 0) named.push_back({at, e->unknownSize ? f_.limit : e->End()});
    }
    const std::optional<uint64_t> start =
        TailModel(f_, *firstClusterAt_, TrackNumbers(*headTracks_), std::move(named)).ChainStart();
    if (!start) return;
    info_ = headInfo_;
    tracks_ = headTracks_;
    tracksLoaded_ = false;
    tracksList_.clear();
    cluster_.reset();
    clusters_.clear();
    std::optional<uint64_t> again;
    SegmentChildren(*start, false, &again);
  }

  // What one TrackEntry says about its frames' lengths.
  struct Track {
    uint64_t number = 0;
    uint64_t defaultNs = 0;  // 0: none
    uint64_t delayNs = 0;
    bool cue = false;
    bool named = false;
    codec::TrackFacts facts;
    codec::Codec kind = codec::Codec::Unknown;
    bool usable = false;
  };

  static double FloatOf(const Span& s, const Node& n) {
    if ((n.size != 4 && n.size != 8) || !s.Holds(n.Body(), n.size)) return 0;
    uint64_t bits = 0;
    for (uint64_t i = 0; i < n.size; ++i) bits = bits << 8 | s.bytes[n.Body() + i];
    if (n.size == 8) return std::bit_cast<double>(bits);
    return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits)));
  }

  // The TrackEntries, in order; only the first of a number counts.
  void LoadTracks() {
    tracksLoaded_ = true;
    if (tracks_) tracksList_ = TracksOf(*tracks_);
  }

  std::vector<uint64_t> TrackNumbers(const Node& tracks) {
    std::vector<uint64_t> out;
    for (const Track& t : TracksOf(tracks)) out.push_back(t.number);
    return out;
  }

  std::vector<Track> TracksOf(const Node& tracks) {
    std::vector<Track> list;
    if (tracks.size > kMaxTracksBytes) return list;
    // Tracks is read as far as the file holds it; a child that runs past its
    // parent or past the file, or that cannot be stepped over, ends that walk.
    const uint64_t tracksEnd = std::min(tracks.End(), f_.limit);
    const auto ok = [](const Node& c, uint64_t end) { return c.id != 0 && c.sizeWidth != 0 && c.End() <= end; };
    Children(f_, tracks.Body(), tracksEnd, [&](const Node& entry) {
      if (!ok(entry, tracksEnd)) return false;
      if (entry.id != kTrackEntryId) return true;
      Track t;
      Children(f_, entry.Body(), entry.End(), [&](const Node& c) {
        if (!ok(c, entry.End())) return false;
        const uint8_t* p = f_.bytes + c.Body();
        if (c.id == kCodecIdId && c.size <= 256) {
          t.facts.codecId.assign(reinterpret_cast<const char*>(p), c.size);
        } else if (c.id == kCodecPrivateId && c.size <= (uint64_t{1} << 20)) {
          t.facts.codecPrivate.assign(p, p + c.size);
        } else if (c.id == kAudioId) {
          // The defaults of an Audio element's children.
          t.facts.samplingFrequency = 8000;
          t.facts.channels = 1;
          Children(f_, c.Body(), c.End(), [&](const Node& a) {
            if (!ok(a, c.End())) return false;
            if (a.id == 0xB5) t.facts.samplingFrequency = FloatOf(f_, a);
            if (a.id == 0x78B5) t.facts.outputSamplingFrequency = FloatOf(f_, a);
            if (a.id == 0x9F) t.facts.channels = UnsignedOf(f_, a).value_or(t.facts.channels);
            if (a.id == 0x6264) t.facts.bitDepth = UnsignedOf(f_, a).value_or(t.facts.bitDepth);
            return true;
          });
        } else if (c.id == kTrackNumberId && c.size <= 8) {
          t.number = *UnsignedOf(f_, c);
          t.named = true;
        } else if (c.id == kDefaultDurationId && c.size <= 8) {
          t.defaultNs = *UnsignedOf(f_, c);
        } else if (c.id == kCodecDelayId && c.size <= 8) {
          t.delayNs = *UnsignedOf(f_, c);
        }
        return true;
      });
      if (!t.named) return true;
      const std::string id = t.facts.codecId.substr(0, t.facts.codecId.find('\0'));
      t.cue = id.rfind("S_", 0) == 0;
      const codec::TrackCodec probe(t.facts);
      t.kind = probe.codec();
      t.usable = probe.Usable();
      list.push_back(std::move(t));
      return true;
    });
    return list;
  }

  const Track* FindTrack(uint64_t number) {
    if (!tracksLoaded_) LoadTracks();
    for (const Track& t : tracksList_)
      if (t.number == number) return &t;
    return nullptr;
  }

  // One frame: its size and first bytes.
  struct Frame {
    uint64_t size = 0;
    std::vector<uint8_t> head;
  };
  // A whole block as the model keeps it.
  struct WholeBlock {
    uint64_t track = 0;
    int16_t start = 0;
    bool simple = false;
    uint64_t frames = 1;
    std::optional<uint64_t> blockDuration;  // ticks
    uint64_t discardNs = 0;
    std::vector<Frame> laced;  // the frames, when only their bytes tell their length
  };
  struct Group {
    uint64_t at = 0;  // the Cluster's position
    uint32_t timecode = 0;
    bool timecodeValid = true;
    uint64_t bytes = 0;
    std::vector<WholeBlock> blocks;
  };

  // Undoes a block's lacing: the frames behind the lace count at `d`, or none.
  // A TTA frame's length is told by all its bytes: `whole` keeps them all.
  static std::vector<Frame> Unlace(const uint8_t* d, uint64_t size, unsigned lacing, bool whole) {
    const uint64_t n = uint64_t{d[0]} + 1;
    std::vector<uint64_t> sizes;
    uint64_t at = 1;
    if (lacing == 2) {
      if ((size - 1) % n != 0) return {};
      sizes.assign(n, (size - 1) / n);
    } else {
      uint64_t total = 0;
      int64_t last = 0;
      while (sizes.size() + 1 < n) {
        int64_t v = 0;
        if (lacing == 1) {
          uint8_t byte = 255;
          while (byte == 255) {
            if (at >= size) return {};
            byte = d[at++];
            v += byte;
          }
        } else {
          if (at >= size) return {};
          const unsigned w = Width(d[at]);
          if (w == 0 || at + w > size) return {};
          uint64_t raw = d[at] & (0xFFu >> w);
          for (unsigned i = 1; i < w; ++i) raw = raw << 8 | d[at + i];
          at += w;
          v = sizes.empty() ? static_cast<int64_t>(raw)
                            : last + static_cast<int64_t>(raw) - ((int64_t{1} << (7 * w - 1)) - 1);
          if (v < 0) return {};
        }
        last = v;
        sizes.push_back(static_cast<uint64_t>(v));
        total += static_cast<uint64_t>(v);
        if (total > size) return {};
      }
      if (at + total > size) return {};
      sizes.push_back(size - at - total);
    }
    std::vector<Frame> frames;
    for (uint64_t z : sizes) {
      const uint64_t h = whole ? z : std::min<uint64_t>(z, codec::kFrameHead);
      frames.push_back({z, std::vector<uint8_t>(d + at, d + at + h)});
      at += z;
    }
    return frames;
  }

  // The block whose data is [body, dataEnd), if all of it is in the file and
  // its track number and timecode lie in it.
  std::optional<WholeBlock> Whole(bool simple, uint64_t body, uint64_t dataEnd) {
    if (dataEnd <= body || dataEnd > f_.limit) return std::nullopt;
    const unsigned w = Width(f_.bytes[body]);
    if (w == 0 || body + w + 2 > dataEnd) return std::nullopt;
    WholeBlock b;
    b.simple = simple;
    b.track = f_.bytes[body] & (0xFFu >> w);
    for (unsigned i = 1; i < w; ++i) b.track = b.track << 8 | f_.bytes[body + i];
    b.start = static_cast<int16_t>(static_cast<uint16_t>(f_.bytes[body + w] << 8 | f_.bytes[body + w + 1]));
    const uint64_t frameAt = body + w + 3;
    if (frameAt > dataEnd) return b;
    const unsigned lacing = (f_.bytes[frameAt - 1] >> 1) & 3u;
    const Track* t = FindTrack(b.track);
    // TTA's frames are read even with a DefaultDuration: the last is shorter.
    const bool bytesTell = t && (t->defaultNs == 0 || t->kind == codec::Codec::Tta) && !t->cue && t->usable;
    const uint64_t size = dataEnd - frameAt;
    if (lacing == 0) {
      if (bytesTell) {
        const bool whole = t->kind == codec::Codec::Tta && size <= (uint64_t{16} << 20);
        const uint64_t h = whole ? size : std::min<uint64_t>(size, codec::kFrameHead);
        b.laced.push_back({size, std::vector<uint8_t>(f_.bytes + frameAt, f_.bytes + frameAt + h)});
      }
      return b;
    }
    if (size == 0) return b;
    b.frames = uint64_t{f_.bytes[frameAt]} + 1;
    // AAC's frames all play the codec's one length: the lace count tells them.
    if (bytesTell && t->kind == codec::Codec::Aac)
      b.laced.assign(b.frames, Frame{0, {f_.bytes[frameAt]}});
    else if (bytesTell && size <= (uint64_t{1} << 20))
      b.laced = Unlace(f_.bytes + frameAt, size, lacing, t->kind == codec::Codec::Tta);
    return b;
  }

  // A Cluster's children from `from` up to `to` into `into`; with `enter`,
  // each Cluster met starts a group of its own.
  void Walk(uint64_t from, uint64_t to, bool enter, std::vector<Group>& into,
            std::optional<uint64_t>* broken = nullptr) {
    uint64_t groupBody = from;
    for (uint64_t at = from; at < to;) {
      const std::optional<Node> n = HeaderAt(f_, at);
      // A header without a length marker is not acted on: the walk ends there.
      if (n && broken && (n->idWidth == 0 || n->sizeWidth == 0)) *broken = at;
      if (!n || n->idWidth == 0 || n->sizeWidth == 0) break;
      Group& g = into.back();
      if (n->id == kClusterId && enter) {
        into.emplace_back().at = n->at;
        at = groupBody = n->Body();
        continue;
      }
      if (n->id == kTimecodeId) {
        const std::optional<uint64_t> v = UnsignedOf(f_, *n);
        g.timecodeValid = v && *v <= 0xFFFFFFFFu;
        g.timecode = g.timecodeValid ? static_cast<uint32_t>(*v) : 0xFFFFFFFFu;
      } else if (n->id == kSimpleBlockId) {
        if (auto b = Whole(true, n->Body(), n->End())) g.blocks.push_back(std::move(*b));
      } else if (n->id == kBlockGroupId) {
        std::optional<WholeBlock> block;
        std::optional<uint64_t> duration;
        uint64_t discard = 0;
        const uint64_t end = n->End();
        Children(f_, n->Body(), end, [&](const Node& c) {
          // A child that runs past its group, or cannot be stepped over, ends the walk.
          if (c.id == 0 || c.sizeWidth == 0 || c.unknownSize || c.End() > end) return false;
          if (c.id == kBlockId && !block) block = Whole(false, c.Body(), c.End());
          if (c.id == kBlockDurationId) {
            if (auto v = UnsignedOf(f_, c)) duration = std::min(*v, kDurationCap);
          }
          if (c.id == kDiscardPaddingId && c.size >= 1) {
            if (auto v = UnsignedOf(f_, c); v && (f_.bytes[c.Body()] & 0x80) == 0) discard = std::min(*v, kDurationCap);
          }
          return true;
        });
        if (block) {
          block->blockDuration = duration;
          block->discardNs = discard;
          g.blocks.push_back(std::move(*block));
        }
      }
      at = n->End();
      // Only what the Cluster holds in the file counts as read: a block
      // claiming more than its Cluster or the file holds adds no more.
      g.bytes = std::min({at, to, f_.limit}) - groupBody;
    }
  }

  // The last time: the latest end of a whole frame that plays, over the last
  // Cluster holding a whole block and the one before it (up to eight Clusters
  // back when a track holds subtitle cues, or a track has no block in them).
  ModelMeasurement::Status LastCluster() {
    ModelMeasurement& m = out_;
    std::vector<Group> groups;
    size_t next = clusters_.size();
    if (clusters_.back().unknownSize) {
      --next;
      groups.emplace_back().at = clusters_.back().at;
      Walk(clusters_.back().Body(), f_.limit, true, groups);
      if (groups.size() > kBack) groups.erase(groups.begin(), groups.end() - kBack);
    }
    if (!tracksLoaded_) LoadTracks();
    const bool cues = std::any_of(tracksList_.begin(), tracksList_.end(), [](const Track& t) { return t.cue; });
    uint64_t bytes = 0;
    for (const Group& g : groups) bytes += g.bytes;
    const auto lastWithBlock = [&]() -> std::optional<size_t> {
      for (size_t i = groups.size(); i-- > 0;)
        if (!groups[i].blocks.empty()) return i;
      return std::nullopt;
    };
    // Every track but subtitles has a block in the groups read.
    const auto allMet = [&]() {
      for (const Track& t : tracksList_) {
        if (t.cue) continue;
        bool met = false;
        for (const Group& g : groups)
          for (const WholeBlock& b : g.blocks) met = met || b.track == t.number;
        if (!met) return false;
      }
      return true;
    };
    while (next > 0 && groups.size() < kBack) {
      const std::optional<size_t> l = lastWithBlock();
      // Further back for subtitle cues, and for a track the groups read lack.
      if (l && *l >= 1 && (bytes > (uint64_t{16} << 20) || (!cues && allMet()))) break;
      const Node& c = clusters_[--next];
      if (l && c.size > (uint64_t{64} << 20)) break;
      std::vector<Group> one(1);
      one[0].at = c.at;
      if (c.idWidth != 0 && c.sizeWidth != 0 && !c.unknownSize) Walk(c.Body(), c.End(), false, one);
      bytes += one[0].bytes;
      groups.insert(groups.begin(), std::move(one[0]));
    }
    const std::optional<size_t> last = lastWithBlock();
    if (!last) {
      if (!groups.empty()) m.clusterTimecode = groups.back().timecode;
      return ModelMeasurement::Status::NoBlock;
    }
    const Group& lg = groups[*last];
    m.measuredClusterPos = lg.at;
    m.clusterTimecode = lg.timecode;
    m.clusterTimecodeValid = lg.timecodeValid;
    for (const WholeBlock& b : lg.blocks) {
      ++m.blocksCounted;
      (b.simple ? m.simpleBlockMet : m.blockGroupMet) = true;
      (b.simple ? m.lastSimpleBlockStart : m.lastBlockGroupStart) = b.start;
    }
    if (!lg.timecodeValid) return ModelMeasurement::Status::OutOfRange;

    const double scale = out_.timecodeScale;
    struct Timed {
      int64_t pts;
      std::optional<double> length;
      uint64_t frames;
      bool simple;
      double padding = 0;
      bool exact = false;  // the length from DefaultDuration or the codec, not rounded to ticks
      size_t part = 0;     // groups of unknown time cut the blocks into parts
      double grid = 0;     // ticks of each frame the codec fixes from the stream's start (TTA)
    };
    std::map<uint64_t, std::vector<Timed>> byTrack;
    std::map<uint64_t, codec::TrackCodec> readers;
    size_t part = 0;
    for (size_t i = 0; i <= *last; ++i) {
      if (!groups[i].timecodeValid) {
        for (auto& r : readers) r.second.Restart();
        ++part;
        continue;
      }
      for (const WholeBlock& b : groups[i].blocks) {
        const Track* t = FindTrack(b.track);
        // The first Cluster's first block of a track is its stream's first frame.
        if (t && groups[i].at == firstClusterAt_ && !byTrack.contains(b.track))
          readers.try_emplace(b.track, t->facts).first->second.StreamStart();
        Timed x{int64_t{groups[i].timecode} + b.start, std::nullopt, b.frames, b.simple};
        // Padding is dropped from the decoded end; a BlockDuration has it left out already.
        const double pad = static_cast<double>(b.discardNs) / scale;
        x.padding = pad;
        x.part = part;
        // At ticks coarser than 1 ms an audio block's BlockDuration is rounded
        // to a tick: the exact length (DefaultDuration or the codec, less the
        // padding) within a tick of it is the one that plays.
        const bool rounded = b.blockDuration && scale > 1e6 && t && t->facts.codecId.rfind("A_", 0) == 0;
        const auto take_exact = [&](double exact) {
          if (x.length && !(rounded && !x.exact && std::fabs(*x.length - exact) < 1)) return false;
          x.length = exact;
          x.exact = true;
          return true;
        };
        if (b.blockDuration) x.length = static_cast<double>(*b.blockDuration);
        std::optional<double> listed;  // by DefaultDuration
        if (t && t->defaultNs != 0) {
          listed = std::max(0.0, static_cast<double>(t->defaultNs) * static_cast<double>(b.frames) / scale - pad);
          if (!x.length) take_exact(*listed);
        }
        if (!b.laced.empty()) {
          codec::TrackCodec& r = readers.try_emplace(b.track, t->facts).first->second;
          uint64_t ns = 0;
          bool known = b.laced.size() == b.frames;
          for (const Frame& f : b.laced) {
            const auto len = r.Next(std::span<const uint8_t>(f.head.data(), f.head.size()), f.size);
            if (len) ns += len->Nanoseconds();
            known = known && len.has_value();
          }
          // A TTA frame's own count stands over DefaultDuration (x.exact so far).
          const double own = std::max(0.0, static_cast<double>(ns) / scale - pad);
          bool fromCodec = false;
          if (known && t->kind == codec::Codec::Tta && x.exact) {
            x.length = own;
            fromCodec = true;
          } else if (known) {
            fromCodec = take_exact(own);
          }
          if (const auto g = r.FrameGrid(); g && b.frames == 1 && fromCodec)
            x.grid = static_cast<double>(g->samples) * 1e9 / g->rate / scale;
        }
        // The frames' own count first, as it stands over DefaultDuration.
        if (listed) take_exact(*listed);
        byTrack[b.track].push_back(x);
      }
    }
    std::optional<std::pair<double, bool>> best;
    std::optional<std::pair<double, bool>> tta;  // the latest TTA end at a whole number of frames
    for (auto& [number, v] : byTrack) {
      const Track* t = FindTrack(number);
      std::stable_sort(v.begin(), v.end(), [](const Timed& a, const Timed& b) { return a.pts < b.pts; });
      std::vector<double> steps;
      for (size_t i = v.size(); i-- > 1 && steps.size() < 10;)
        if (v[i].pts > v[i - 1].pts) steps.push_back(static_cast<double>(v[i].pts - v[i - 1].pts));
      std::sort(steps.begin(), steps.end());
      // Only typical steps: one over 1.5 times the lower median is a hole or a pause.
      const double typical = steps.empty() ? 0 : steps[(steps.size() - 1) / 2];
      while (!steps.empty() && steps.back() > 1.5 * typical) steps.pop_back();
      const size_t h = steps.size() / 2;
      const double interval = steps.empty() ? 0 : steps.size() % 2 ? steps[h] : (steps[h - 1] + steps[h]) / 2;
      const double delay = t ? static_cast<double>(t->delayNs) / scale : 0;
      // Coarser ticks than 1 ms: an audio track's blocks play back to back, so
      // the last block starts where the ones before it, each started within
      // half a tick of its timecode, put it. Back from the last block, each
      // earlier block whose frames' lengths are exact and unpadded narrows the
      // window [lo, hi] of the last block's start, until one would empty it;
      // the last block then starts at the window's low end (never after its
      // true start), unless the window is still about a whole tick wide.
      std::optional<double> lastStart;
      bool onGrid = false;
      const bool audio = t && t->facts.codecId.rfind("A_", 0) == 0;
      // TTA: every frame before the stream's last holds the codec's whole
      // length, so the last starts at a whole number of them, when that lies
      // within half a tick of its timecode.
      if (!v.empty() && v.back().grid > 0) {
        const double pts = static_cast<double>(v.back().pts);
        const double at = std::nearbyint(pts / v.back().grid) * v.back().grid;
        if (std::abs(at - pts) <= 0.5 + 1.0 / scale) lastStart = at;
        onGrid = lastStart.has_value();
      }
      if (!lastStart && scale > 1e6 && audio && v.size() >= 2 && v.back().exact) {
        const double slack = 1.0 / scale;  // a nanosecond
        double lo = static_cast<double>(v.back().pts) - 0.5 - slack;
        double hi = static_cast<double>(v.back().pts) + 0.5 + slack;
        double sum = 0;
        for (size_t i = v.size() - 1; i > 0; --i) {
          const Timed& b = v[i - 1];
          if (!b.exact || b.padding != 0 || b.part != v.back().part) break;
          sum += *b.length;
          const double wlo = static_cast<double>(b.pts) + sum - 0.5 - slack;
          const double whi = static_cast<double>(b.pts) + sum + 0.5 + slack;
          if (std::max(lo, wlo) > std::min(hi, whi)) break;
          lo = std::max(lo, wlo);
          hi = std::min(hi, whi);
        }
        if (hi - lo <= 0.999) lastStart = lo;
      }
      std::optional<std::pair<double, bool>> latest;
      bool latestOnGrid = false;
      for (size_t i = 0; i < v.size(); ++i) {
        double length = 0;
        if (v[i].length) {
          length = *v[i].length;
        } else if (t && !t->cue && interval > 0) {
          length = std::max(0.0, interval * static_cast<double>(v[i].frames) - v[i].padding);
        }
        const double start = lastStart && i + 1 == v.size() ? *lastStart : static_cast<double>(v[i].pts);
        const double e = start + length - delay;
        if (!latest || e > latest->first || (e == latest->first && v[i].simple)) {
          latest = std::pair{e, v[i].simple};
          latestOnGrid = onGrid && i + 1 == v.size();
        }
      }
      if (latest && (!best || latest->first > best->first || (latest->first == best->first && latest->second)))
        best = latest;
      if (latest && latestOnGrid && (!tta || latest->first > tta->first)) tta = latest;
    }
    // A TTA end to the sample stands when the latest end passes it by half a
    // millisecond at most: ffmpeg decodes the short last frame only then.
    if (tta && best->first - tta->first <= 500000.0 / scale) best = tta;
    const double end = std::floor(best->first + 0.5);
    m.largestEnd = static_cast<int64_t>(end) - int64_t{lg.timecode};
    m.largestEndKind = best->second ? ModelMeasurement::Kind::SimpleBlock : ModelMeasurement::Kind::BlockGroup;
    if (end < 0 || end > 4294967295.0) return ModelMeasurement::Status::OutOfRange;
    m.lastTime = static_cast<uint32_t>(end);
    m.lastExact = std::nearbyint(best->first * scale) / scale;
    return ModelMeasurement::Status::Measured;
  }

  static constexpr size_t kBack = 8;  // Clusters looked at, at most
  Span f_;
  ModelMeasurement out_;
  std::optional<Node> info_, tracks_, cluster_;
  std::optional<Node> headInfo_, headTracks_;  // the last before the first Cluster
  std::vector<Node> seekHeads_;                // those before the first Cluster
  uint64_t segmentData_ = 0;
  std::vector<Node> clusters_;              // the last kBack the Segment walk met
  std::optional<uint64_t> firstClusterAt_;  // the first it met: its blocks begin the streams
  bool tracksLoaded_ = false;
  std::vector<Track> tracksList_;
};

}  // namespace model_measure

// The measurement of the first `size` bytes at `data`. With `pastFinalised`
// a finalised file is measured as well (its status stays Finalised).
inline ModelMeasurement ModelMeasure(const uint8_t* data, size_t size, bool pastFinalised = false) {
  return model_measure::Model({data, size}).Run(pastFinalised);
}

inline ModelMeasurement ModelMeasure(const std::vector<uint8_t>& file) {
  return ModelMeasure(file.data(), file.size());
}

inline const char* ModelStatusName(ModelMeasurement::Status s) {
  switch (s) {
    case ModelMeasurement::Status::NotMatroska:
      return "NotMatroska";
    case ModelMeasurement::Status::Finalised:
      return "Finalised";
    case ModelMeasurement::Status::NoSegment:
      return "NoSegment";
    case ModelMeasurement::Status::NoBlock:
      return "NoBlock";
    case ModelMeasurement::Status::OutOfRange:
      return "OutOfRange";
    case ModelMeasurement::Status::Measured:
      return "Measured";
  }
  return "?";
}
