#include "matroska/layout.h"

#include <algorithm>

#include "ebml/value.h"
#include "matroska/file_source.h"

namespace {
// The largest 8-byte size, as the 8-byte unknown form reads.
constexpr uint64_t kUnknownSegmentReach = (uint64_t{1} << 56) - 1;
}  // namespace

TopLevel ParseTopLevel(ByteSource& source, uint64_t start, uint64_t end, const WalkVisit& visit) {
  TopLevel top;
  ChildWalk walk(source, start, end, RulesFor(ParseMode::Measure, Master::Top));
  EbmlElement e;
  bool first = true;
  while (walk.Next(e)) {
    // At offset 0 any other ID is no EBML header.
    if (first && start == 0 && e.id != ebml_id::kEbml) {
      top.ebmlFirst = false;
      return top;
    }
    first = false;
    if (e.id == ebml_id::kEbml) top.ebml = e;
    if (e.id == ebml_id::kInfo) top.info = e;
    if (e.id == ebml_id::kCluster) top.cluster = e;
    if (e.id == ebml_id::kSegment) {
      top.segment = e;
      // An unknown-size Segment reaches to the end of any file, whatever the
      // width of its size field: a 1-byte FF is no 127-byte Segment.
      if (e.unknownSize) walk.Reach(kUnknownSegmentReach);
    }
    if (visit && !visit(e, walk.Position())) return top;
  }
  // A header cut off at offset 0 is an EBML header only when its whole ID was read as one.
  if (first && start == 0 && walk.Reason() != WalkEnd::Done && e.id != ebml_id::kEbml) {
    top.ebmlFirst = false;
    return top;
  }
  top.end = walk.Position();
  return top;
}

bool ParseSegment(ByteSource& source, uint64_t start, uint64_t end, SegmentLayout& out, const WalkVisit& visit) {
  ChildWalk walk(source, start, end, RulesFor(ParseMode::Measure, Master::Segment));
  EbmlElement e;
  while (walk.Next(e)) {
    if (e.id == ebml_id::kInfo) {
      out.info = e;
    } else if (e.id == ebml_id::kTracks) {
      out.tracks = e;
    } else if (e.id == ebml_id::kCluster) {
      std::vector<EbmlElement>& recent = out.recentClusters;
      recent.push_back(e);
      if (recent.size() > kRecentClusters) recent.erase(recent.begin());
      if (!out.firstCluster.Found()) out.firstCluster = e;
      // A Cluster left open by a live writer cannot be stepped over, whatever
      // the width of its size field: it is the last one.
      if (e.unknownSize) return true;
    }
    if (visit && !visit(e, walk.Position())) return false;
  }
  return true;
}

std::optional<uint64_t> ClusterTimecode(ByteSource& source, const EbmlElement& cluster) {
  if (cluster.sizeLength == 0) return std::nullopt;
  ChildWalk walk(source, cluster.DataPos(), cluster.unknownSize ? UINT64_MAX : cluster.End(), kClusterWalk);
  EbmlElement e;
  while (walk.Next(e) && e.id != ebml_id::kSimpleBlock && e.id != ebml_id::kBlockGroup) {
    if (e.id != ebml_id::kTimecode) continue;
    const Value<uint64_t> timecode = ReadUnsigned(source, e);
    if (!timecode) return std::nullopt;
    return *timecode;
  }
  return std::nullopt;
}

std::optional<InfoModel> InfoHolding(FileRec* file, uint64_t pos) {
  FileSource bytes(file);
  const TopLevel top = ParseTopLevel(bytes, 0, std::min(file->size, kHeadLimit));
  const EbmlElement& segment = top.segment;
  if (!top.ebmlFirst || !segment.Found() || segment.sizeLength == 0) return std::nullopt;
  // The Segment's children in order, up to the one that holds pos.
  std::optional<EbmlElement> holder;
  SegmentLayout layout;
  ParseSegment(bytes, segment.DataPos(), file->size, layout, [&](const EbmlElement& e, uint64_t next) {
    if (e.sizeLength != 0 && pos >= e.DataPos() && pos - e.DataPos() < e.size) holder = e;
    return !holder && next <= pos;
  });
  if (!holder || holder->id != ebml_id::kInfo) return std::nullopt;
  return ParseInfo(bytes, *holder, ParseMode::Strict);
}
