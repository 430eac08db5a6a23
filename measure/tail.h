// The last Clusters found from the end of the file: a window read from the
// end, a Cluster there that proves itself, and the Clusters that lead to it,
// each proved in turn. What a walk from the start would pass through, found
// in a handful of reads whatever the recording's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "matroska/head.h"
#include "measure/held_bytes.h"

struct TailRules {
  uint64_t firstWindow = kFirstRead;         // the first read, from the end
  uint64_t maxWindow = uint64_t{256} << 20;  // held at most; each read doubles what is held
  uint32_t maxTries = 16;                    // candidates that fail before the search gives way
};

// A position that holds a Cluster whose children tile its data.
struct ProvenCluster {
  uint64_t pos = 0;
  uint64_t end = 0;                  // its size's end; where the next top-level ID stands for one of unknown size
  std::optional<uint64_t> prevSize;  // its PrevSize
};

enum class TailEnd {
  Proven,   // a chain as deep as asked, or to the Segment's first Cluster
  Short,    // a proven chain that could not be followed back as far as asked
  Failed,   // nothing proved itself within the bounds, or a read failed
  Stopped,  // the observer stopped it
};

class TailSearch {
 public:
  // `keepGoing` is asked after each read and each candidate; false stops the search.
  TailSearch(HeldBytes& held, uint64_t size, const HeadModel& head, const TailRules& rules,
             std::function<bool()> keepGoing);
  // Looks for the last Cluster that proves itself and the `depth` Clusters
  // (it among them) that lead to it, reading more from the end as needed.
  TailEnd Prove(size_t depth);
  // Where the chain proved last begins: a Cluster.
  uint64_t ChainStart() const { return chainStart_; }
  bool Tried() const { return tried_; }

 private:
  // What the window holds, worked out once for each window.
  struct Held {
    uint64_t lo = 0;
    uint64_t lastNonZero = 0;             // lo - 1 where every byte held is zero
    std::vector<ProvenCluster> clusters;  // every Cluster that validates, by position
    std::vector<uint64_t> coverEnds;      // the furthest end of a validated Cluster up to each one
    std::vector<ProvenCluster> open;      // those covered by none and in no element a SeekHead names
    std::vector<uint64_t> segmentHeads;   // EBML headers with a Segment behind them
  };
  enum class Attempt { Proven, Short, NeedMore, Failed, Stopped };
  Attempt OnWindow(size_t depth);
  bool CanGrow() const;
  bool Grow();
  void Survey();
  std::optional<ProvenCluster> Validate(uint64_t pos) const;
  bool ChildFits(const EbmlElement& cluster, const EbmlElement& child, bool& timecode) const;
  bool BlockTrackKnown(const EbmlElement& block) const;
  bool GroupTrackKnown(const EbmlElement& group) const;
  bool TrackKnown(uint64_t dataPos, uint64_t dataEnd) const;
  bool Covered(uint64_t pos) const;
  const ProvenCluster* OpenAt(uint64_t pos) const;
  bool WalksToTheEnd(const ProvenCluster& from) const;
  enum class Gap { Tiles, Covers, Fails };
  Gap GapTo(uint64_t from, uint64_t to) const;
  struct Link {
    std::optional<ProvenCluster> before;
    bool inside = false;  // the Cluster asked about lies inside an element before it
  };
  Link Before(const ProvenCluster& c) const;
  Attempt ChainFrom(const ProvenCluster& last, size_t depth);
  bool SegmentBefore(uint64_t pos) const;
  void NameSeekTargets();

  HeldBytes& held_;
  uint64_t size_;
  const HeadModel& head_;
  TailRules rules_;
  std::function<bool()> keepGoing_;
  uint64_t firstCluster_ = 0;
  std::vector<uint64_t> tracks_;
  // Elements a SeekHead points at past the first Cluster: [start, end).
  std::vector<std::pair<uint64_t, uint64_t>> named_;
  bool seeksRead_ = false;
  Held w_;
  std::optional<uint64_t> surveyed_;  // the window start w_ was worked out for
  bool tried_ = false;
  uint64_t chainStart_ = 0;
};
