// The head as a tree of elements, from the Segment's data start to its first
// Cluster, and the one way the head is laid out again: Voids shrunk or
// removed, size fields narrowed, bytes added at the end of a master (a new
// Duration in Info), every element after them moved, each master's size and
// a true CRC-32 made to hold, and SeekHead entries pointed at where their
// elements now stand. A room deep in the head and a repaired copy's new head
// are both made this way.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ebml/walk.h"
#include "matroska/head.h"

struct HeadNode {
  EbmlElement e;
  bool master = false;   // a master the tree walks into: each child whole, inside it
  bool crcTrue = false;  // its first child is a CRC-32 that holds over the rest
  std::vector<HeadNode> children;
};

// A Void of exactly `total` (at least 2) bytes: the narrowest size field that
// holds what is left, then zeros.
void AppendVoid(std::vector<uint8_t>& out, uint64_t total);

// The Segment's children before the first Cluster, in `head` (the file's
// first bytes) as `layout` (a parse of them that reached the first Cluster)
// found them. Info, Tracks, a TrackEntry and its Video and Audio, Tags and
// their own masters are walked into; a master whose children are not all
// whole inside it is kept as one piece. None when a child is not whole.
std::optional<std::vector<HeadNode>> HeadTree(const std::vector<uint8_t>& head, const HeadModel& layout);
// The same for the children from `from` to `to` alone.
std::optional<std::vector<HeadNode>> HeadTreeBetween(const std::vector<uint8_t>& head, uint64_t from, uint64_t to);

// What a new layout changes, by the old position of the element it changes.
struct HeadEdit {
  std::map<uint64_t, uint64_t> voidLength;  // a Void's new length (0: gone; otherwise at least 2)
  std::map<uint64_t, uint32_t> sizeWidth;   // a master's size-field width
  uint64_t appendTo = 0;                    // the master the bytes are added to, at its end
  std::vector<uint8_t> appended;
  std::map<uint64_t, std::vector<uint8_t>> replaced;  // an element's new bytes, whole
  std::vector<uint8_t> tail;                          // after the last child, before the first Cluster
  std::optional<uint32_t> segmentWidth;               // the Segment's size-field width
  // How far the first Cluster and all after it move (a copy's new head): SeekHead
  // entries that name them follow, and a known Segment size grows by it.
  uint64_t tailShift = 0;
};

struct HeadLayout {
  // The bytes from the Segment's size field to the first Cluster, laid out again.
  std::vector<uint8_t> bytes;
  uint64_t segmentDataPos = 0;  // where the Segment's data begins now
  uint64_t appendedPos = 0;     // where the added bytes begin
};

// Lays the head out again with `edit`. `from` is where the Segment's size
// field begins; the first Cluster keeps its place only when the length comes
// out the same (the caller checks). None when a size does not fit its width
// or a SeekHead entry cannot follow its element (it names a place inside the
// head that is no element's start, or does not fit its width).
std::optional<HeadLayout> LayOut(const std::vector<uint8_t>& head, const HeadModel& layout,
                                 const std::vector<HeadNode>& tree, const HeadEdit& edit);

// Whether two heads say the same but for the Voids, the CRC-32s, the
// SeekHeads' positions and, in `after`, one Duration in Info: the same
// elements, in the same order and nesting, holding the same bytes.
bool SameContent(const std::vector<HeadNode>& before, const std::vector<uint8_t>& beforeBytes,
                 const std::vector<HeadNode>& after, const std::vector<uint8_t>& afterBytes);
