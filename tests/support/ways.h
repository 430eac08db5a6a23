// The two ways of finding the last Clusters side by side on the same bytes:
// the walk from the first Cluster alone (as the measurement always did), and
// the search from the end first with a small window, so that it reads more
// and more of the file. What each measured and the change it would write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "measure/measurement.h"
#include "repair/assess.h"
#include "repair/command_support.h"
#include "tests/support/null_surface.h"

struct WayResult {
  Measurement m;
  RunReport report;  // a check's: the verdict and the planned change
};

class QuietObserver : public MeasureObserver {
 public:
  bool Reached(MeasureStep, const Measurement&) override { return true; }
  bool Walking(std::optional<int>) override { return true; }
};

inline SearchRules WalkOnly() {
  SearchRules r;
  r.way = SearchRules::Way::Walk;
  return r;
}

inline SearchRules FromEndFirst(uint64_t firstWindow = 256) {
  SearchRules r;
  r.way = SearchRules::Way::FromEnd;
  r.tail.firstWindow = firstWindow;
  return r;
}

inline WayResult MeasureWay(ByteSource& source, uint64_t size, const SearchRules& rules) {
  NullSurface ui;
  QuietObserver quiet;
  WayResult r;
  r.m = Measure(source, size, quiet, rules);
  const Assessment a = Assess(r.m, source, ui, true, {}, r.report);
  if (a.stop) EndCommand(ui, *a.stop, r.report);
  return r;
}

inline WayResult MeasureWay(const uint8_t* data, uint64_t size, const SearchRules& rules) {
  MemorySource source(data, size);
  return MeasureWay(source, size, rules);
}

// What differs between two measurements and their planned changes; empty when nothing does.
inline std::string WaysDiffer(const WayResult& a, const WayResult& b) {
  std::ostringstream why;
  const Measurement& x = a.m;
  const Measurement& y = b.m;
  const auto check = [&](bool same, const char* what) {
    if (!same) why << what << "; ";
  };
  check(x.status == y.status, "status");
  check(x.finalised == y.finalised, "finalised");
  check(x.clusters.first == y.clusters.first, "first Cluster");
  // The search from the end follows the Clusters back only as far as the
  // look-back reads them: the shorter list ends the longer. Where both end in
  // a Cluster left open, the block walk from it goes through the rest (the
  // report says what it met), and each begins it at its own.
  std::vector<EbmlElement> r = x.clusters.recent, s = y.clusters.recent;
  if (!r.empty() && !s.empty() && r.back().unknownSize && s.back().unknownSize) {
    r.pop_back();
    s.pop_back();
  }
  if (r.size() > s.size()) std::swap(r, s);
  check(std::equal(r.rbegin(), r.rend(), s.rbegin()) && x.clusters.recent.empty() == y.clusters.recent.empty(),
        "last Clusters");
  check(x.clusters.laterInfo == y.clusters.laterInfo && x.clusters.laterTracks == y.clusters.laterTracks,
        "Info or Tracks among the Clusters");
  check(x.info == y.info && x.timeCodeScale == y.timeCodeScale, "Info in force");
  check(
      x.duration.has_value() == y.duration.has_value() &&
          (!x.duration || (x.duration->payloadPos == y.duration->payloadPos && x.duration->bytes == y.duration->bytes)),
      "stored Duration");
  const LastClusterReport& p = x.cluster;
  const LastClusterReport& q = y.cluster;
  check(p.clusterTimecode == q.clusterTimecode && p.timecodeFits == q.timecodeFits &&
            p.simpleBlockTimecode == q.simpleBlockTimecode && p.blockGroupTimecode == q.blockGroupTimecode &&
            p.blockMet == q.blockMet && p.clustersRead == q.clustersRead && p.earlierUnread == q.earlierUnread,
        "last Cluster's report");
  check(p.end.has_value() == q.end.has_value() &&
            (!p.end || (p.end->ticks == q.end->ticks && p.end->exact == q.end->exact &&
                        p.end->fromSimpleBlock == q.end->fromSimpleBlock)),
        "end");
  check(p.tracks == q.tracks, "track ends");
  check(x.firstClusterTimecode == y.firstClusterTimecode, "first Cluster's Timecode");
  check(a.report.outcome == b.report.outcome, "verdict");
  const std::optional<Change>& c = a.report.change;
  const std::optional<Change>& d = b.report.change;
  check(c.has_value() == d.has_value() &&
            (!c || (c->kind == d->kind && c->regionPos == d->regionPos && c->oldBytes == d->oldBytes &&
                    c->newBytes == d->newBytes && c->durationPos == d->durationPos)),
        "planned change");
  return why.str();
}
