#include "measure/cluster_search.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "matroska/elements.h"
#include "measure/last_clusters.h"
#include "measure/measurement.h"
#include "measure/tracks.h"

namespace {

// The chain first looked for from the end: the last Cluster and the one
// before it end most recordings; the look-back asks for more where it must.
constexpr size_t kFirstDepth = 2;
// Few Clusters after the head: the walk costs as few reads as the search
// from the end, and is exact.
constexpr uint64_t kFewClusters = 16;
// The first read from the end is made to hold the last two Clusters where
// the first one's length tells theirs, up to this.
constexpr uint64_t kMostFirstWindow = uint64_t{16} << 20;

// The rules of the search from the end for this file: where the first
// Cluster has a size, the first read holds two of its length.
TailRules TailRulesFor(const SearchInputs& in) {
  TailRules r = in.rules.tail;
  const EbmlElement& c = *in.head.firstCluster;
  if (in.rules.way == SearchRules::Way::Auto && !c.unknownSize && c.sizeLength != 0 && c.End() <= in.size)
    r.firstWindow = std::max(r.firstWindow, std::min(kMostFirstWindow, 2 * c.Length()));
  // A file no longer than the head is searched whole (past damage, the only
  // way there): what proves a Cluster must not hang on where a read began.
  if (in.rules.way == SearchRules::Way::Auto && in.size <= kHeadLimit) r.firstWindow = std::max(r.firstWindow, in.size);
  return r;
}

class SilentObserver : public MeasureObserver {
 public:
  bool Reached(MeasureStep, const Measurement&) override { return true; }
  bool Walking(std::optional<int>) override { return true; }
};

class Search {
 public:
  explicit Search(const SearchInputs& in)
      : in_(in),
        first_(in.head.firstCluster->pos),
        tailRules_(TailRulesFor(in)),
        tail_(in.held, in.size, in.head, tailRules_, [this] { return in_.observer.Walking(std::nullopt); }) {}

  ClusterList Go() {
    const uint64_t before = in_.held.Reads();
    ClusterList list = Choose();
    list.reads = in_.held.Reads() - before;
    return list;
  }

 private:
  ClusterList Choose() {
    std::optional<ClusterList> proof;  // the end's answer, however far back it reached
    if (TailFirst() && !WalkHeld()) {
      bool stopped = false;
      if (auto found = FromEnd(proof, stopped)) return std::move(*found);
      if (stopped) return Stopped();
    }
    ClusterList walk = WalkClusters(in_.held, first_, in_.size,
                                    [this](uint64_t next) { return in_.observer.Walking(in_.percent(next)); });
    if (walk.stopped) return walk;
    std::optional<uint64_t> broken = walk.brokenAt;
    // A walk through Clusters left open is the scan's: where its bytes are
    // held, what stops it is known here.
    if (!broken && !walk.recent.empty() && walk.recent.back().unknownSize && HeldFrom(walk.recent.back().pos))
      broken = DryScan(walk).brokenAt;
    if (!broken || !TailPossible()) return walk;
    if (!tail_.Tried()) {
      const TailEnd t = tail_.Prove(kRecentClusters);
      if (t == TailEnd::Stopped) return Stopped();
      if (t == TailEnd::Proven || t == TailEnd::Short) proof = ListFrom(tail_.ChainStart());
    }
    if (!proof) return walk;
    proof->way = ClusterWay::PastDamage;
    proof->brokenAt = broken;
    if (!in_.observer.Walking(in_.percent(in_.size))) return Stopped();
    return std::move(*proof);
  }

  // The end's answer where it gives the look-back all it asks for; else
  // none, `proof` keeping what it proved.
  std::optional<ClusterList> FromEnd(std::optional<ClusterList>& proof, bool& stopped) {
    // Where the first read reaches the first Cluster, the whole look-back costs nothing more.
    size_t depth = in_.size - first_ <= tailRules_.firstWindow ? kRecentClusters : kFirstDepth;
    for (;;) {
      const TailEnd t = tail_.Prove(depth);
      stopped = t == TailEnd::Stopped;
      if (t == TailEnd::Stopped || t == TailEnd::Failed) return std::nullopt;
      ClusterList list = ListFrom(tail_.ChainStart());
      const ScanEnd end = DryScan(list).end;
      if (end != ScanEnd::RanOut) {
        list.way = ClusterWay::FromEnd;
        return in_.observer.Walking(in_.percent(in_.size)) ? std::optional(std::move(list)) : Stop(stopped);
      }
      if (t == TailEnd::Short || depth == kRecentClusters) {
        proof = std::move(list);
        return std::nullopt;
      }
      depth = kRecentClusters;
    }
  }

  static std::optional<ClusterList> Stop(bool& stopped) {
    stopped = true;
    return std::nullopt;
  }

  static ClusterList Stopped() {
    ClusterList list;
    list.stopped = true;
    return list;
  }

  // The walk from a Cluster the search proved: its Clusters are the answer.
  ClusterList ListFrom(uint64_t start) {
    ClusterList list = WalkClusters(in_.held, start, in_.size, nullptr);
    list.first = in_.head.firstCluster;
    return list;
  }

  // The look-back over `list`'s Clusters, as the scan will make it, told to nobody.
  ScanResult DryScan(const ClusterList& list) {
    SilentObserver silent;
    const TrackTable table(TracksInForce(in_.held, in_.head, list));
    LastClusterReport report;
    return ScanLastClusters({in_.held, in_.size, table, silent}, list, kDefaultTimecodeScale, report);
  }

  bool HeldFrom(uint64_t pos) const { return in_.size <= in_.headLength || pos >= in_.held.WindowStart(); }

  // Clusters from the end can be proved: every block's track is known from
  // Tracks, whole in the head, and no SeekHead names an Info or a Tracks
  // among the Clusters (the walk from the start takes those in force).
  bool TailPossible() const {
    const HeadModel& h = in_.head;
    if (in_.rules.way == SearchRules::Way::Walk || h.tracks.empty() || !h.tracksElement ||
        h.tracksElement->End() > in_.headLength)
      return false;
    const uint64_t base = h.segment->DataPos();
    return std::none_of(h.seekHeads.begin(), h.seekHeads.end(), [&](const SeekHeadModel& s) {
      return std::any_of(s.entries.begin(), s.entries.end(), [&](const SeekEntry& e) {
        return (e.id == mkv_id::kInfo || e.id == mkv_id::kTracks) && e.position >= first_ - std::min(first_, base) &&
               e.position < in_.size - std::min(in_.size, base);
      });
    });
  }

  bool TailFirst() const {
    if (!TailPossible()) return false;
    if (in_.rules.way == SearchRules::Way::FromEnd) return true;
    const EbmlElement& segment = *in_.head.segment;
    // The head holds the file; the first Cluster lies past it; something
    // stands behind the Segment (a second recording appended): the walk.
    if (in_.size <= in_.headLength || first_ >= in_.headLength) return false;
    if (!segment.unknownSize && segment.End() < in_.size) return false;
    return !FewClustersRemain();
  }

  // Where the walk from the first Cluster stands once the head's bytes held run out.
  uint64_t HeadReach() const {
    LimitedSource head(in_.held, in_.held.HeadHeld());
    ChildWalk walk(head, first_, in_.size, RulesFor(ParseMode::Measure, Master::Segment));
    EbmlElement e;
    while (walk.Next(e)) {
      if (e.id != mkv_id::kCluster || !e.unknownSize) continue;
      // A Cluster left open: the walk goes on through its children, and into each Cluster met there.
      ChildWalk blocks(head, e.DataPos(), in_.size, RulesFor(ParseMode::Measure, Master::Cluster));
      while (blocks.Next(e)) {
        if (e.id == mkv_id::kCluster) blocks.Enter();
      }
      return blocks.Position();
    }
    return walk.Position();
  }

  // What the walk from the first Cluster meets once the head's bytes held
  // run out is no more than a first read from the end would hold (an element as
  // large as the file behind the first Cluster, say): read in one piece, and
  // walked, exactly.
  bool WalkHeld() {
    if (in_.rules.way != SearchRules::Way::Auto) return false;
    const uint64_t reach = HeadReach();
    if (reach >= in_.size) return true;
    return in_.size - reach <= tailRules_.firstWindow && in_.held.HoldFrom(reach);
  }

  // What the Clusters in the head's bytes held say of the rest: few of their length left.
  bool FewClustersRemain() const {
    LimitedSource head(in_.held, in_.held.HeadHeld());
    ChildWalk walk(head, first_, in_.size, RulesFor(ParseMode::Measure, Master::Segment));
    uint64_t clusters = 0;
    EbmlElement e;
    while (walk.Next(e)) {
      if (e.id != mkv_id::kCluster) continue;
      // A Cluster left open: its length shows only in its blocks.
      if (e.unknownSize || e.sizeLength == 0) return false;
      ++clusters;
    }
    const uint64_t reached = walk.Position();
    if (clusters == 0) return false;
    if (reached >= in_.size) return true;
    return in_.size - reached <= kFewClusters * ((reached - first_) / clusters);
  }

  const SearchInputs& in_;
  uint64_t first_;
  TailRules tailRules_;
  TailSearch tail_;
};

}  // namespace

std::vector<TrackModel> TracksInForce(ByteSource& source, const HeadModel& head, const ClusterList& list) {
  if (list.laterTracks) return ParseTracks(source, *list.laterTracks, ParseMode::Measure);
  return head.tracks;
}

ClusterList FindLastClusters(const SearchInputs& in) { return Search(in).Go(); }
