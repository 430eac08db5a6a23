#include "measure/tail.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ebml/value.h"
#include "matroska/ids.h"

namespace {

constexpr uint8_t kClusterBytes[4] = {0x1F, 0x43, 0xB6, 0x75};
constexpr uint8_t kEbmlBytes[4] = {0x1A, 0x45, 0xDF, 0xA3};
constexpr uint8_t kSegmentBytes[4] = {0x18, 0x53, 0x80, 0x67};

bool ClusterChild(uint32_t id) {
  switch (id) {
    case mkv_id::kTimecode:
    case mkv_id::kSimpleBlock:
    case mkv_id::kBlockGroup:
    case mkv_id::kPrevSize:
    case mkv_id::kPosition:
    case mkv_id::kSilentTracks:
    case mkv_id::kEncryptedBlock:
    case ebml_id::kCrc32:
    case ebml_id::kVoid:
      return true;
    default:
      return false;
  }
}

// The Segment's children that are no Cluster: what stands between Clusters and behind them.
bool OtherTopLevel(uint32_t id) {
  switch (id) {
    case mkv_id::kSeekHead:
    case mkv_id::kInfo:
    case mkv_id::kTracks:
    case mkv_id::kChapters:
    case mkv_id::kCues:
    case mkv_id::kAttachments:
    case mkv_id::kTags:
    case ebml_id::kVoid:
      return true;
    default:
      return false;
  }
}

// A Cluster of unknown size ends where a Segment child that is none of its own begins.
bool EndsOpen(uint32_t id) { return id == mkv_id::kCluster || (OtherTopLevel(id) && id != ebml_id::kVoid); }

}  // namespace

TailSearch::TailSearch(HeldBytes& held, uint64_t size, const HeadModel& head, const TailRules& rules,
                       std::function<bool()> keepGoing)
    : held_(held), size_(size), head_(head), rules_(rules), keepGoing_(std::move(keepGoing)) {
  firstCluster_ = head.firstCluster ? head.firstCluster->pos : size;
  for (const TrackModel& t : head.tracks) tracks_.push_back(t.number);
  std::sort(tracks_.begin(), tracks_.end());
}

bool TailSearch::TrackKnown(uint64_t dataPos, uint64_t dataEnd) const {
  // Cut by the end of the file before its track number: nothing to doubt.
  if (dataPos >= size_) return true;
  uint8_t number[8] = {};
  const uint32_t got = held_.Read(dataPos, number, static_cast<uint32_t>(std::min<uint64_t>(8, size_ - dataPos)));
  const uint32_t length = GetVintLength(number);
  if (length == 0) return false;
  if (length > got) return true;
  if (dataPos + length > dataEnd) return false;
  return std::binary_search(tracks_.begin(), tracks_.end(), ReadVintValue(number));
}

bool TailSearch::GroupTrackKnown(const EbmlElement& group) const {
  for (uint64_t q = group.DataPos(); q < group.End();) {
    EbmlElement e;
    if (q >= size_ || ReadElement(held_, q, size_, e) == HeaderFit::Cut) return true;
    if (e.idLength == 0 || e.sizeLength == 0 || e.unknownSize || e.End() > group.End()) return false;
    if (e.id == mkv_id::kBlock) return TrackKnown(e.DataPos(), e.End());
    q = e.End();
  }
  return false;
}

bool TailSearch::BlockTrackKnown(const EbmlElement& block) const {
  return block.id == mkv_id::kSimpleBlock ? TrackKnown(block.DataPos(), block.End()) : GroupTrackKnown(block);
}

// A child of Cluster `c`, inside it; a block after a Timecode (`timecode`
// says one was met, and is set by one), on a track Tracks names.
bool TailSearch::ChildFits(const EbmlElement& c, const EbmlElement& e, bool& timecode) const {
  if (e.idLength == 0 || e.sizeLength == 0 || e.unknownSize || !ClusterChild(e.id)) return false;
  if (!c.unknownSize && e.End() > c.End()) return false;
  if (e.id == mkv_id::kTimecode) timecode = true;
  const bool block = e.id == mkv_id::kSimpleBlock || e.id == mkv_id::kBlockGroup;
  return !block || (timecode && BlockTrackKnown(e));
}

// A Cluster at `pos` whose children tile its data: Cluster children only,
// each inside it, a Timecode before any block, every block's track in
// Tracks; to its end, to the end of the file or to zeros that run there, or
// (unknown size) to the next Segment child that is none of its own.
std::optional<ProvenCluster> TailSearch::Validate(uint64_t pos) const {
  EbmlElement c;
  if (ReadElement(held_, pos, size_, c) != HeaderFit::Whole || c.id != mkv_id::kCluster || c.sizeLength == 0)
    return std::nullopt;
  ProvenCluster out{pos, c.unknownSize ? size_ : c.End(), std::nullopt};
  bool timecode = false;
  for (uint64_t q = c.DataPos();;) {
    if (!c.unknownSize && q == c.End()) return out;
    if (q >= size_ || q > w_.lastNonZero) return out;
    EbmlElement e;
    if (ReadElement(held_, q, size_, e) == HeaderFit::Cut) return out;
    if (c.unknownSize && e.idLength != 0 && EndsOpen(e.id)) {
      out.end = q;
      return out;
    }
    if (!ChildFits(c, e, timecode)) return std::nullopt;
    if (e.id == mkv_id::kPrevSize && !out.prevSize) out.prevSize = ReadUnsigned(held_, e).value;
    q = e.End();
  }
}

void TailSearch::NameSeekTargets() {
  seeksRead_ = true;
  const uint64_t base = head_.segment ? head_.segment->DataPos() : 0;
  for (const SeekHeadModel& s : head_.seekHeads) {
    for (const SeekEntry& entry : s.entries) {
      if (entry.id == mkv_id::kCluster || entry.position > size_ - std::min(size_, base)) continue;
      const uint64_t at = base + entry.position;
      EbmlElement e;
      if (at < firstCluster_ || at >= size_ || ReadElement(held_, at, size_, e) != HeaderFit::Whole) continue;
      if (e.id == entry.id && e.sizeLength != 0) named_.emplace_back(at, e.unknownSize ? size_ : e.End());
    }
  }
}

void TailSearch::Survey() {
  w_ = Held{};
  w_.lo = held_.WindowStart();
  w_.lastNonZero = held_.LastNonZero();
  held_.EachAt(kClusterBytes, [&](uint64_t at) {
    if (auto c = Validate(at)) w_.clusters.push_back(*c);
  });
  held_.EachAt(kEbmlBytes, [&](uint64_t at) {
    EbmlElement e;
    uint8_t behind[4] = {};
    if (ReadElement(held_, at, size_, e) != HeaderFit::Whole || e.sizeLength == 0 || e.unknownSize) return;
    if (e.End() <= size_ - 4 && held_.Read(e.End(), behind, 4) == 4 && std::memcmp(behind, kSegmentBytes, 4) == 0)
      w_.segmentHeads.push_back(at);
  });
  uint64_t furthest = 0;
  for (const ProvenCluster& c : w_.clusters) {
    w_.coverEnds.push_back(furthest);
    const bool named =
        std::any_of(named_.begin(), named_.end(), [&](const auto& r) { return r.first <= c.pos && c.pos < r.second; });
    if (furthest <= c.pos && !named) w_.open.push_back(c);
    furthest = std::max(furthest, c.end);
  }
}

// Inside a Cluster that validates.
bool TailSearch::Covered(uint64_t pos) const {
  const auto it = std::lower_bound(w_.clusters.begin(), w_.clusters.end(), pos,
                                   [](const ProvenCluster& c, uint64_t p) { return c.pos < p; });
  if (it == w_.clusters.begin()) return false;
  const auto k = static_cast<size_t>(it - w_.clusters.begin());
  return std::max(w_.coverEnds[k - 1], w_.clusters[k - 1].end) > pos;
}

const ProvenCluster* TailSearch::OpenAt(uint64_t pos) const {
  const auto it = std::lower_bound(w_.open.begin(), w_.open.end(), pos,
                                   [](const ProvenCluster& c, uint64_t p) { return c.pos < p; });
  return it != w_.open.end() && it->pos == pos ? &*it : nullptr;
}

// The walk from `from` on meets only Segment children, each Cluster one
// that proves itself and nothing inside a Cluster that validates, and ends
// at the end of the file (or where zeros run to it).
bool TailSearch::WalksToTheEnd(const ProvenCluster& from) const {
  for (uint64_t pos = from.pos;;) {
    if (pos >= size_ || pos > w_.lastNonZero) return true;
    EbmlElement e;
    if (ReadElement(held_, pos, size_, e) == HeaderFit::Cut) return true;
    if (e.id == mkv_id::kCluster && e.idLength == 4) {
      const ProvenCluster* c = OpenAt(pos);
      if (c == nullptr) return false;
      pos = c->end;
      continue;
    }
    if (e.idLength == 0 || e.sizeLength == 0 || e.unknownSize || !OtherTopLevel(e.id) || Covered(pos)) return false;
    pos = e.End();
  }
}

// Elements that are no Cluster from `from` on, of any ID as the walk from
// the start steps over them: end to end up to `to`, or one of them holding
// `to` inside it.
TailSearch::Gap TailSearch::GapTo(uint64_t from, uint64_t to) const {
  uint64_t pos = from;
  while (pos < to) {
    EbmlElement e;
    if (ReadElement(held_, pos, size_, e) != HeaderFit::Whole) return Gap::Fails;
    if (e.id == 0 || e.id == mkv_id::kCluster || e.sizeLength == 0 || e.unknownSize || Covered(pos)) return Gap::Fails;
    if (e.End() > to) return Gap::Covers;
    pos = e.End();
  }
  return Gap::Tiles;
}

// The proven Cluster before `c`: the one its PrevSize names, where that one
// ends at `c`; else the nearest before it, where it ends at `c` or only
// elements that are no Cluster stand between them. Where one of those holds
// `c` inside it, `c` is no Cluster of the Segment.
TailSearch::Link TailSearch::Before(const ProvenCluster& c) const {
  if (c.prevSize && *c.prevSize > 0 && *c.prevSize <= c.pos) {
    if (const ProvenCluster* p = OpenAt(c.pos - *c.prevSize); p != nullptr && p->end == c.pos) return {*p, false};
  }
  auto it = std::lower_bound(w_.open.begin(), w_.open.end(), c.pos,
                             [](const ProvenCluster& o, uint64_t p) { return o.pos < p; });
  if (it == w_.open.begin()) return {};
  --it;
  if (it->end == c.pos) return {*it, false};
  const Gap gap = it->end < c.pos ? GapTo(it->end, c.pos) : Gap::Fails;
  if (gap == Gap::Tiles) return {*it, false};
  return {std::nullopt, gap == Gap::Covers};
}

// The chain of `depth` Clusters back from `last`: Short where it cannot be
// followed that far. Followed on back through what is held, it must lie
// inside no other element: Clusters made inside one (a recording held in
// Attachments) run end to end up to where it begins, and there it holds them.
TailSearch::Attempt TailSearch::ChainFrom(const ProvenCluster& last, size_t depth) {
  ProvenCluster first = last;
  Attempt chain = Attempt::Proven;
  size_t n = 1;
  for (ProvenCluster c = last; c.pos != firstCluster_; ++n) {
    const Link link = Before(c);
    if (link.inside) return Attempt::Failed;
    if (!link.before) {
      chain = n < depth ? Attempt::Short : chain;
      break;
    }
    c = *link.before;
    if (n < depth) first = c;
  }
  chainStart_ = first.pos;
  return chain;
}

bool TailSearch::SegmentBefore(uint64_t pos) const { return !w_.segmentHeads.empty() && w_.segmentHeads.front() < pos; }

TailSearch::Attempt TailSearch::OnWindow(size_t depth) {
  if (surveyed_ != held_.WindowStart()) {
    Survey();
    surveyed_ = held_.WindowStart();
  }
  uint32_t tries = 0;
  for (auto it = w_.open.rbegin(); it != w_.open.rend(); ++it) {
    if (!keepGoing_()) return Attempt::Stopped;
    if (!WalksToTheEnd(*it)) {
      if (++tries >= rules_.maxTries) return Attempt::Failed;
      continue;
    }
    // A second recording behind the first: its Clusters are not this Segment's.
    if (SegmentBefore(it->pos)) return Attempt::Failed;
    const Attempt chain = ChainFrom(*it, depth);
    if (chain != Attempt::Failed) return chain;
    if (++tries >= rules_.maxTries) return Attempt::Failed;
  }
  return Attempt::NeedMore;
}

bool TailSearch::CanGrow() const {
  const uint64_t lo = held_.WindowStart();
  return lo > firstCluster_ && size_ - lo < rules_.maxWindow;
}

bool TailSearch::Grow() {
  const uint64_t held = size_ - held_.WindowStart();
  const uint64_t want = Grown(held, 0, rules_.maxWindow);
  return held_.HoldFrom(std::max(firstCluster_, size_ - std::min(size_, want)));
}

TailEnd TailSearch::Prove(size_t depth) {
  tried_ = true;
  if (firstCluster_ >= size_) return TailEnd::Failed;
  if (held_.WindowStart() >= size_) {
    const uint64_t from = std::max(firstCluster_, size_ - std::min(size_, rules_.firstWindow));
    if (!held_.HoldFrom(from)) return TailEnd::Failed;
    if (!keepGoing_()) return TailEnd::Stopped;
  }
  if (!seeksRead_) NameSeekTargets();
  for (;;) {
    const Attempt a = OnWindow(depth);
    if (a == Attempt::Proven) return TailEnd::Proven;
    if (a == Attempt::Stopped) return TailEnd::Stopped;
    if (a == Attempt::Failed) return TailEnd::Failed;
    if (!CanGrow()) return a == Attempt::Short ? TailEnd::Short : TailEnd::Failed;
    if (!Grow()) return TailEnd::Failed;
    if (!keepGoing_()) return TailEnd::Stopped;
  }
}
