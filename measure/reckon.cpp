#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "measure/reckon.h"

namespace {

// A track's frame interval comes from its latest steps between presentation times.
constexpr size_t kIntervalSteps = 10;
// A step this many times a typical one is a hole: frames cut away, or a pause.
constexpr double kHole = 1.5;
// Ticks longer than this (ns) round a block's start by more than a frame's
// length can be trusted: from there on, a run of back-to-back audio frames
// places its last block better than that block's own timecode does. At 1 ms
// and finer a timecode is within half a millisecond of the true start.
constexpr uint32_t kCoarseScale = 1000000;
// The run places the last block only where it narrows that block's own
// window of one tick by more than this (ticks): lengths read to the
// nanosecond add up to a few nanoseconds off.
constexpr double kNarrowed = 1e-3;

// How far (ns) another track's end may pass a TTA stream's end written to the
// sample, and leave it the end.
constexpr double kToSampleReach = 500000;

// One block as the end reckoning sees it, in ticks.
struct Timed {
  int64_t pts = 0;
  std::optional<double> length;  // none: known neither from the file nor from the codec
  double padding = 0;            // DiscardPadding not yet taken off the length
  uint32_t frames = 1;
  EndSource source = EndSource::None;
  bool simple = false;
  bool padded = false;  // DiscardPadding: samples dropped, the next block need not follow on
  uint32_t run = 0;     // Clusters of unknown time break the blocks into runs
  double grid = 0;      // ticks of a frame the codec fixes from the stream's start (TTA); 0: none
};

// The frame interval the latest presentation times show (0: none): the
// median of the steps typical of the track. A hole (longer than kHole times
// the lower median) says nothing about how long a frame plays.
double FrameInterval(const std::vector<int64_t>& sortedPts) {
  std::vector<double> steps;
  for (size_t i = sortedPts.size(); i > 1 && steps.size() < kIntervalSteps; --i) {
    if (sortedPts[i - 1] > sortedPts[i - 2]) steps.push_back(static_cast<double>(sortedPts[i - 1] - sortedPts[i - 2]));
  }
  if (steps.empty()) return 0;
  std::sort(steps.begin(), steps.end());
  const double typical = steps[(steps.size() - 1) / 2];
  while (steps.back() > kHole * typical) steps.pop_back();
  const size_t h = steps.size() / 2;
  return steps.size() % 2 ? steps[h] : (steps[h - 1] + steps[h]) / 2;
}

// A length the track's frames give exactly: from the codec or DefaultDuration
// (a BlockDuration is itself rounded to ticks).
bool ExactLength(const Timed& t) {
  return t.length && (t.source == EndSource::Codec || t.source == EndSource::DefaultDuration);
}

// Where the last of `v` (sorted by time) truly starts, in ticks, when the
// ticks are coarse: a muxer rounds each block's start to the nearest tick, but
// an audio track's blocks are back to back, so every block before the last
// bounds the last one's start by its own timecode plus the lengths between
// them, within half a tick. The bounds are intersected back from the last
// block until one does not fit (a gap, a jump back, a length not known
// exactly). The earliest start they leave is never later than the true one,
// so the end never passes where the frames stop (mkvmerge's block starts sit
// just past half a tick: their middle ran 2 to 2.5 ms long); it is never more
// than half a tick from the last block's own time. Blocks that all agree with
// that time to the tick (frames of whole ticks) leave it as it is.
std::optional<double> RunStart(const std::vector<Timed>& v, const TrackInfo* info, uint32_t scale) {
  if (scale <= kCoarseScale || !info || info->facts.codecId.rfind("A_", 0) != 0 || v.size() < 2) return std::nullopt;
  const Timed& last = v.back();
  if (!ExactLength(last)) return std::nullopt;
  // One nanosecond of slack for lengths read to the nanosecond.
  const double half = 0.5 + 1.0 / scale;
  double lo = static_cast<double>(last.pts) - half;
  double hi = static_cast<double>(last.pts) + half;
  double between = 0;
  for (size_t k = v.size() - 1; k-- > 0;) {
    const Timed& b = v[k];
    if (!ExactLength(b) || b.padded || b.run != last.run) break;
    between += *b.length;
    const double at = static_cast<double>(b.pts) + between;
    if (at - half > hi || at + half < lo) break;
    lo = std::max(lo, at - half);
    hi = std::min(hi, at + half);
  }
  if (hi - lo > 1 - kNarrowed) return std::nullopt;
  return lo;
}

// Where the last of `v` truly starts when its codec fixes every earlier
// frame's length from the stream's start (TTA): at the whole number of frames
// nearest its timecode, where that lies within half a tick of it. A reader
// that takes the stream's sample count from Duration (FFmpeg's) decodes the
// short last frame only when Duration holds that count to the sample.
std::optional<double> GridStart(const std::vector<Timed>& v, uint32_t scale) {
  if (v.empty() || v.back().grid <= 0) return std::nullopt;
  const double pts = static_cast<double>(v.back().pts);
  const double at = std::nearbyint(pts / v.back().grid) * v.back().grid;
  if (std::abs(at - pts) > 0.5 + 1.0 / scale) return std::nullopt;
  return at;
}

// One track's blocks, in storage order.
struct TrackReckoning {
  std::vector<Timed> blocks;
};

// Gives the track's end to the report, and whether a SimpleBlock gave it;
// `toSample`: the end is a TTA stream's, at a whole count of samples.
std::optional<std::pair<double, bool>> EndOf(uint64_t number, TrackReckoning& r, const TrackInfo* info, uint32_t scale,
                                             LastClusterReport& report, bool& toSample) {
  std::vector<Timed>& v = r.blocks;
  std::stable_sort(v.begin(), v.end(), [](const Timed& a, const Timed& b) { return a.pts < b.pts; });
  std::vector<int64_t> pts;
  pts.reserve(v.size());
  for (const Timed& t : v) pts.push_back(t.pts);
  const double interval = FrameInterval(pts);
  const bool cue = info && info->subtitle;
  const double delay = info ? static_cast<double>(info->codecDelay) / scale : 0;
  std::optional<std::pair<double, bool>> latest;
  TrackEnd end;
  end.track = number;
  for (Timed& t : v) {
    if (!t.length) {
      // A track Tracks does not name has no frame rate to go by.
      const bool known = interval > 0 && info && !cue;
      t.length = known ? std::max(0.0, interval * t.frames - t.padding) : 0;
      t.source = known ? EndSource::FrameInterval : EndSource::None;
    }
  }
  const std::optional<double> gridStart = GridStart(v, scale);
  const std::optional<double> lastStart = gridStart ? gridStart : RunStart(v, info, scale);
  toSample = false;
  for (size_t i = 0; i < v.size(); ++i) {
    const Timed& t = v[i];
    const double start = lastStart && i + 1 == v.size() ? *lastStart : static_cast<double>(t.pts);
    const double e = start + *t.length - delay;
    if (!latest || e > latest->first || (e == latest->first && t.simple)) {
      latest = std::pair{e, t.simple};
      end.source = t.source;
      toSample = gridStart && i + 1 == v.size();
    }
  }
  if (!latest) return latest;
  end.endNs = std::llround(latest->first * scale);
  report.tracks.push_back(end);
  return latest;
}

// Tells the report of the last Cluster read that holds a whole block: its
// timecode, the last block timecodes met there and the kinds of block.
void ReportLastCluster(const ClusterBlocks& l, LastClusterReport& report) {
  report.clusterTimecode = static_cast<uint32_t>(l.timecode);
  report.timecodeFits = l.timecodeFits;
  report.simpleBlockTimecode = l.lastSimple;
  report.blockGroupTimecode = l.lastGroup;
  report.blockMet = true;
}

// How long a block's frames play by their bytes, in nanoseconds; nothing
// unless every frame of the block says it. Every frame goes through the codec:
// a Vorbis frame's length depends on the one before.
std::optional<uint64_t> CodecLength(codec::TrackCodec& codec, const BlockRec& b) {
  uint64_t ns = 0;
  bool all = b.parts.size() == b.frames;
  for (const FramePart& p : b.parts) {
    auto length =
        codec.WantsWholeFrames() ? p.counted : codec.Next(std::span<const uint8_t>(p.head, p.headLength), p.size);
    if (!length)
      all = false;
    else
      ns += length->Nanoseconds();
  }
  if (!all) return std::nullopt;
  return ns;
}

// At ticks coarser than 1 ms an audio block's BlockDuration is its frames'
// length rounded to a tick (mkvmerge: 6.5 ms of a padded Opus frame written as
// 10, 21.3 ms of Vorbis as 20). Where DefaultDuration or the codec gives the
// length less the padding, and it lies within a tick of the BlockDuration,
// that exact length is the one the decoder plays; it also lets the block join
// its run.
void ExactForRounded(Timed& t, std::optional<double> exact, EndSource source, const TrackInfo* info, uint32_t scale) {
  if (scale <= kCoarseScale || t.source != EndSource::BlockDuration || !exact) return;
  if (!info || info->facts.codecId.rfind("A_", 0) != 0) return;
  if (std::fabs(*t.length - *exact) >= 1) return;
  t.length = exact;
  t.source = source;
}

// One block in ticks: where it starts, and how long it plays by what the file
// says (BlockDuration, else DefaultDuration), else by its frames' bytes.
Timed TimeBlock(int64_t clusterTimecode, const BlockRec& b, const TrackInfo* info, uint32_t scale,
                std::map<uint64_t, codec::TrackCodec>& codecs) {
  Timed t;
  t.pts = clusterTimecode + b.timecode;
  t.frames = b.frames;
  t.simple = b.simple;
  // The padding's samples are decoded and dropped: the block ends where the
  // rest stop. A BlockDuration already leaves them out (mkvmerge, GStreamer);
  // a negative padding drops samples at the start, and the end stays.
  const double padding = static_cast<double>(b.discardNs) / scale;
  t.padded = b.discardNs != 0;
  if (b.hasDuration) {
    t.length = static_cast<double>(b.duration);
    t.source = info && info->subtitle ? EndSource::Cue : EndSource::BlockDuration;
  }
  std::optional<double> listed;  // by DefaultDuration
  if (info && info->defaultDuration != 0) {
    listed = std::max(0.0, static_cast<double>(info->defaultDuration) * b.frames / scale - padding);
    if (!t.length) {
      t.length = listed;
      t.source = EndSource::DefaultDuration;
    }
  }
  if (!b.parts.empty()) {
    auto it = codecs.find(b.track);
    if (it == codecs.end()) it = codecs.emplace(b.track, info->NewReader()).first;
    const auto ns = CodecLength(it->second, b);
    const std::optional<double> length =
        ns ? std::optional(std::max(0.0, static_cast<double>(*ns) / scale - padding)) : std::nullopt;
    // A TTA frame's own count stands over DefaultDuration: the stream's last
    // frame holds fewer samples than the rest.
    const bool ownCount = it->second.WantsWholeFrames() && t.source == EndSource::DefaultDuration;
    if (ns && (!t.length || ownCount)) {
      t.length = length;
      t.source = EndSource::Codec;
    }
    ExactForRounded(t, length, EndSource::Codec, info, scale);
    if (const auto grid = it->second.FrameGrid(); grid && b.frames == 1 && t.source == EndSource::Codec)
      t.grid = static_cast<double>(grid->samples) * 1e9 / grid->rate / scale;
  }
  // The frames' own count first, as it stands over DefaultDuration.
  ExactForRounded(t, listed, EndSource::DefaultDuration, info, scale);
  if (!t.length) t.padding = padding;
  return t;
}

// Each track's blocks in the Clusters read up to `last`, in storage order.
std::map<uint64_t, TrackReckoning> TimeTracks(const std::deque<ClusterBlocks>& read, size_t last, uint32_t scale,
                                              const TrackTable& tracks) {
  std::map<uint64_t, TrackReckoning> byTrack;
  std::map<uint64_t, codec::TrackCodec> codecs;
  uint32_t run = 0;
  for (size_t i = 0; i <= last; ++i) {
    const ClusterBlocks& c = read[i];
    // A Cluster whose time is unknown breaks the run of frames.
    if (!c.timecodeFits) {
      for (auto& [n, k] : codecs) k.Restart();
      ++run;
      continue;
    }
    for (const BlockRec& b : c.blocks) {
      const TrackInfo* info = tracks.Find(b.track);
      // A track's first block in the Segment's first Cluster begins its stream.
      if (c.segmentFirst && info && !byTrack.contains(b.track))
        codecs.try_emplace(b.track, info->NewReader()).first->second.StreamStart();
      Timed t = TimeBlock(c.timecode, b, info, scale, codecs);
      t.run = run;
      byTrack[b.track].blocks.push_back(t);
    }
  }
  return byTrack;
}

// The latest end over the tracks, each track's end given to the report, and
// whether a SimpleBlock gave it.
std::optional<std::pair<double, bool>> LatestEnd(std::map<uint64_t, TrackReckoning>& byTrack, uint32_t scale,
                                                 const TrackTable& tracks, LastClusterReport& report) {
  std::optional<std::pair<double, bool>> best;
  std::optional<std::pair<double, bool>> toSample;  // the latest TTA end to the sample
  for (auto& [number, r] : byTrack) {
    bool exact = false;
    const auto e = EndOf(number, r, tracks.Find(number), scale, report, exact);
    // On a tie the SimpleBlock names the result, as it always did.
    if (e && (!best || e->first > best->first || (e->first == best->first && e->second))) best = e;
    if (e && exact && (!toSample || e->first > toSample->first)) toSample = e;
  }
  // FFmpeg takes a TTA stream's sample count from Duration, and decodes its
  // short last frame only when that count is exact: within half a
  // millisecond (a millisecond timecode's grain) of the latest end, the TTA
  // end is the end.
  if (toSample && best->first - toSample->first <= kToSampleReach / scale) best = toSample;
  return best;
}

}  // namespace

// The latest end over the Clusters read, oldest first.
void Reckon(const std::deque<ClusterBlocks>& read, size_t last, uint32_t scale, const TrackTable& tracks,
            LastClusterReport& report) {
  if (last == read.size()) {
    // For the log: the last Cluster read, with nothing whole in it.
    if (!read.empty()) report.clusterTimecode = static_cast<uint32_t>(read.back().timecode);
    return;
  }
  ReportLastCluster(read[last], report);
  if (!read[last].timecodeFits) return;
  auto byTrack = TimeTracks(read, last, scale, tracks);
  const auto best = LatestEnd(byTrack, scale, tracks, report);
  if (!best) return;
  // To the nanosecond, the grain of every length read: sums of tick fractions
  // that make a whole tick stay one.
  report.end = LastClusterReport::End{.ticks = static_cast<int64_t>(std::floor(best->first + 0.5)),
                                      .exact = std::nearbyint(best->first * scale) / scale,
                                      .fromSimpleBlock = best->second};
}

const char* EndSourceName(EndSource source) {
  switch (source) {
    case EndSource::BlockDuration:
      return "block_duration";
    case EndSource::DefaultDuration:
      return "default_duration";
    case EndSource::Codec:
      return "codec";
    case EndSource::FrameInterval:
      return "frame_interval";
    case EndSource::Cue:
      return "cue";
    case EndSource::None:
      break;
  }
  return "none";
}
