// The tracks Tracks names, with what their codecs tell of their frames.
#pragma once

#include <cstdint>
#include <vector>

#include "matroska/track.h"
#include "measure/codec/codec.h"

// A TrackEntry as the table holds it: what it says, and what its codec tells.
struct TrackInfo : TrackModel {
  bool subtitle = false;  // CodecID S_...
  codec::Codec codecKind = codec::Codec::Unknown;
  bool codecUsable = false;
  bool wholeFrames = false;  // a frame's length is told only by all its bytes (TTA)
  // The one place a reader of the track's frames is made.
  codec::TrackCodec NewReader() const { return codec::TrackCodec(facts); }
};

class TrackTable {
 public:
  explicit TrackTable(const std::vector<TrackModel>& tracks = {});
  // nullptr for a track Tracks does not name (or Tracks could not be read).
  const TrackInfo* Find(uint64_t trackNumber) const;
  bool AnySubtitle() const;
  const std::vector<TrackInfo>& Entries() const { return entries_; }

 private:
  std::vector<TrackInfo> entries_;
};
