#include "repair/repaired_copy.h"

#include <algorithm>
#include <cerrno>
#include <functional>

#include "ebml/ebml.h"
#include "fileio/copy_range.h"
#include "fileio/filetime.h"
#include "matroska/ids.h"
#include "repair/duration_value.h"
#include "repair/file_source.h"
#include "repair/head_tree.h"
#include "repair/info_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A new Duration: its ID, a 1-byte size of 8, an 8-byte float.
constexpr uint8_t kDurationHeader[] = {0x44, 0x89, 0x88};
constexpr uint32_t kDurationLength = 8;
// The smallest Void.
constexpr uint64_t kMinVoid = 2;
// The copy's bytes past its head compared with the original's, at each end.
constexpr uint32_t kTailSample = 65536;

// The head a copy is built on: sound before the first Cluster but for the
// damaged bytes the measurement stepped over, its one Info the one in force.
const HeadModel* CopyModel(const Measurement& m, const HeadModel* strict) {
  const auto sound = [&m](const HeadModel& h) {
    return h.docType && h.SegmentFirst() && h.firstCluster && h.infos == 1 && h.info && h.info->WellFormed() &&
           !m.clusters.laterInfo && m.info && m.info->element.pos == h.info->element.pos;
  };
  if (strict && sound(*strict)) return strict;
  if (!m.head.resyncs.empty() && sound(m.head)) return &m.head;
  return nullptr;
}

// The Segment's children before the first Cluster, the damaged stretches left out.
std::optional<std::vector<HeadNode>> CopyTree(const Bytes& head, const HeadModel& model) {
  std::vector<HeadNode> tree;
  uint64_t from = model.segment->DataPos();
  std::vector<std::pair<uint64_t, uint64_t>> stretches;
  for (const HeadModel::Resync& r : model.resyncs) {
    stretches.emplace_back(from, r.from);
    from = r.to;
  }
  stretches.emplace_back(from, model.firstCluster->pos);
  for (const auto& [a, b] : stretches) {
    std::optional<std::vector<HeadNode>> part = HeadTreeBetween(head, a, b);
    if (!part) return std::nullopt;
    tree.insert(tree.end(), part->begin(), part->end());
  }
  return tree;
}

// Info's Duration made to hold `ticks`: the one it has rewritten at its
// width, or a new one at its end.
bool EditDuration(const Bytes& head, const HeadNode& info, double ticks, HeadEdit& edit) {
  const HeadNode* duration = nullptr;
  for (const HeadNode& child : info.children) {
    if (child.e.id != mkv_id::kDuration) continue;
    if (duration != nullptr) return false;
    duration = &child;
  }
  uint8_t payload[8];
  if (duration == nullptr) {
    NewDurationBytes(ticks, kDurationLength, payload);
    edit.appendTo = info.e.pos;
    edit.appended.assign(std::begin(kDurationHeader), std::end(kDurationHeader));
    edit.appended.insert(edit.appended.end(), payload, payload + kDurationLength);
    return true;
  }
  const EbmlElement& d = duration->e;
  if (!DurationWidth(d.size)) return false;
  NewDurationBytes(ticks, static_cast<uint32_t>(d.size), payload);
  Bytes bytes(head.begin() + static_cast<std::ptrdiff_t>(d.pos),
              head.begin() + static_cast<std::ptrdiff_t>(d.DataPos()));
  bytes.insert(bytes.end(), payload, payload + d.size);
  edit.replaced[d.pos] = std::move(bytes);
  return true;
}

// The new head parsed strictly: one Duration holding `ticks`, the first
// Cluster where it moved to, the same tracks, and all else the head said.
bool Sound(const Bytes& oldHead, const HeadModel& model, const std::vector<HeadNode>& oldTree, const Bytes& image,
           uint64_t shift, double ticks, CopyPlan& plan) {
  const Expected<HeadModel, HeadFault> parsed = ParseHead(image.data(), image.size(), ParseMode::Strict);
  if (!parsed || !parsed->WholeForAWrite() || parsed->firstCluster->pos != model.firstCluster->pos + shift ||
      parsed->info->durations != 1 || !parsed->info->duration || parsed->tracks != model.tracks) {
    return false;
  }
  const EbmlElement& d = *parsed->info->duration;
  uint8_t payload[8];
  NewDurationBytes(ticks, static_cast<uint32_t>(d.size), payload);
  if (!std::equal(payload, payload + d.size, image.begin() + static_cast<std::ptrdiff_t>(d.DataPos()))) return false;
  if (model.info->crcTrue && !parsed->info->crcTrue) return false;
  const std::optional<std::vector<HeadNode>> newTree = HeadTree(image, *parsed);
  if (!newTree || !SameContent(oldTree, oldHead, *newTree, image)) return false;
  plan.durationPos = d.DataPos();
  plan.durationLength = static_cast<uint32_t>(d.size);
  plan.duration.assign(payload, payload + d.size);
  return true;
}

// The Segment's children from the first Cluster on, as a reader walks them:
// an open Cluster ends at the next child of the Segment's own. None where the
// walk cannot reach the end of the Segment.
std::optional<std::vector<EbmlElement>> ChildrenAfterHead(ByteSource& file, uint64_t from, uint64_t end) {
  std::vector<EbmlElement> out;
  const auto whole = [&file, end](uint64_t at, EbmlElement& e) {
    return ReadElement(file, at, end, e) == HeaderFit::Whole && e.idLength != 0 && e.sizeLength != 0 && e.id != 0;
  };
  for (uint64_t pos = from; pos < end;) {
    EbmlElement e;
    if (!whole(pos, e) || !EndsOpenCluster(e.id)) return std::nullopt;
    out.push_back(e);
    if (!e.unknownSize) {
      pos = e.End();
      continue;
    }
    if (e.id != mkv_id::kCluster) return std::nullopt;
    pos = e.DataPos();
    for (EbmlElement child; pos < end && whole(pos, child) && !EndsOpenCluster(child.id);) {
      if (child.unknownSize) return std::nullopt;
      pos = child.End();
    }
  }
  return out;
}

// Unsigned bytes a value needs (at least 1).
uint32_t ValueWidth(uint64_t value) {
  uint32_t width = 1;
  while (width < 8 && value >> (8 * width) != 0) ++width;
  return width;
}

// The element at `e` of `bytes` again, its Cluster positions moved by
// `shift`: a CueClusterPosition (and a CueCodecState that names one) in a
// CueTrackPositions of a CuePoint. A number or size that needs more bytes
// than it had gets them; all else keeps its bytes.
bool MoveCuePositions(const Bytes& bytes, const EbmlElement& e, int depth, uint64_t shift, Bytes& out) {
  const auto header = [&](uint64_t size, uint32_t width) {
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(e.pos),
               bytes.begin() + static_cast<std::ptrdiff_t>(e.SizePos()));
    out.resize(out.size() + width);
    StoreSizeField(out.data() + out.size() - width, size, width);
  };
  const bool master = (depth == 0 && e.id == mkv_id::kCues) || (depth == 1 && e.id == mkv_id::kCuePoint) ||
                      (depth == 2 && e.id == mkv_id::kCueTrackPositions);
  const bool position = depth == 3 && (e.id == mkv_id::kCueClusterPosition || e.id == mkv_id::kCueCodecState);
  if (position) {
    if (e.size == 0 || e.size > 8) return false;
    uint64_t value = LoadBE(bytes.data() + e.DataPos(), static_cast<uint32_t>(e.size));
    // A CueCodecState of 0 names no position.
    if (e.id == mkv_id::kCueClusterPosition || value != 0) value += shift;
    const uint32_t width = std::max(static_cast<uint32_t>(e.size), ValueWidth(value));
    header(width, e.sizeLength);
    out.resize(out.size() + width);
    StoreBE(out.data() + out.size() - width, value, width);
    return true;
  }
  if (!master) {
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(e.pos),
               bytes.begin() + static_cast<std::ptrdiff_t>(e.End()));
    return true;
  }
  Bytes body;
  MemorySource source(bytes.data(), bytes.size());
  ChildWalk children(source, e.DataPos(), e.End(), RulesFor(ParseMode::Strict, Master::Segment));
  std::optional<EbmlElement> crc;
  for (EbmlElement child; children.Next(child);) {
    if (body.empty() && child.id == ebml_id::kCrc32 && child.size == kCrcLength) crc = child;
    if (!MoveCuePositions(bytes, child, depth + 1, shift, body)) return false;
  }
  if (children.Reason() != WalkEnd::Done) return false;
  // A CRC-32 that held over the old children holds over the new.
  if (crc && LoadLE32(bytes.data() + crc->DataPos()) ==
                 Crc32(bytes.data() + crc->End(), static_cast<size_t>(e.End() - crc->End()))) {
    const size_t at = crc->HeaderLength();
    StoreLE32(body.data() + at, Crc32(body.data() + at + kCrcLength, body.size() - at - kCrcLength));
  }
  const uint32_t needed = SizeFieldWidth(body.size());
  if (needed == 0) return false;
  header(body.size(), std::max(e.sizeLength, needed));
  out.insert(out.end(), body.begin(), body.end());
  return true;
}

// Cues whose Clusters moved by `shift`, as they stand in the copy.
std::optional<Bytes> MovedCues(ByteSource& file, const EbmlElement& cues, uint64_t shift) {
  if (cues.Length() > UINT32_MAX) return std::nullopt;
  Bytes bytes(static_cast<size_t>(cues.Length()));
  if (file.Read(cues.pos, bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) return std::nullopt;
  EbmlElement e = cues;
  e.pos = 0;
  Bytes out;
  if (!MoveCuePositions(bytes, e, 0, shift, out)) return std::nullopt;
  return out;
}

// Where the Clusters move by `shift`, what behind them must follow: Cues
// moved with them; none where a SeekHead behind them (whose entries would
// move too) or Cues in the head stand, or the walk cannot be sure.
std::optional<std::vector<CopyPatch>> FollowClusters(const Measurement& m, ByteSource& file, const HeadModel& model,
                                                     uint64_t shift) {
  for (const EbmlElement& e : model.children)
    if (e.id == mkv_id::kCues) return std::nullopt;
  const uint64_t end = model.segment->unknownSize ? m.fileSize : std::min(m.fileSize, model.segment->End());
  const std::optional<std::vector<EbmlElement>> behind = ChildrenAfterHead(file, model.firstCluster->pos, end);
  if (!behind) return std::nullopt;
  std::vector<CopyPatch> patches;
  for (const EbmlElement& e : *behind) {
    if (e.id == mkv_id::kSeekHead) return std::nullopt;
    if (e.id != mkv_id::kCues) continue;
    if (e.unknownSize || e.End() > m.fileSize) return std::nullopt;
    std::optional<Bytes> cues = MovedCues(file, e, shift);
    // Cues that grew push what follows them: only the last element may grow,
    // in a Segment of unknown size.
    if (!cues || (cues->size() != e.Length() && (e.End() != m.fileSize || !model.segment->unknownSize)))
      return std::nullopt;
    patches.push_back({e.pos + shift, std::move(*cues)});
  }
  return patches;
}

// The copy's head: the Segment's children laid out again with the Duration
// in Info, then a Void that keeps the first Cluster where it was, or, where
// they need more room than the old head had, moves it by whole blocks.
std::optional<CopyPlan> NewHead(const Measurement& m, const Bytes& head, ByteSource& file, const HeadModel& model,
                                double ticks) {
  const std::optional<std::vector<HeadNode>> tree = CopyTree(head, model);
  if (!tree) return std::nullopt;
  const auto info = std::find_if(tree->begin(), tree->end(),
                                 [&model](const HeadNode& n) { return n.e.pos == model.info->element.pos; });
  if (info == tree->end() || !info->master) return std::nullopt;
  HeadEdit edit;
  if (!EditDuration(head, *info, ticks, edit)) return std::nullopt;
  const std::optional<HeadLayout> bare = LayOut(head, model, *tree, edit);
  if (!bare) return std::nullopt;
  const uint64_t from = model.segment->SizePos();
  const uint64_t old = model.firstCluster->pos - from;
  const uint64_t need = bare->bytes.size() + kMinVoid;
  std::vector<CopyPatch> behind;
  if (need > old) {
    edit.tailShift = (need - old + kCopyGrowth - 1) / kCopyGrowth * kCopyGrowth;
    // The Cues count the Clusters' places from the Segment's start.
    std::optional<std::vector<CopyPatch>> moved = FollowClusters(m, file, model, edit.tailShift);
    if (!moved) return std::nullopt;
    behind = std::move(*moved);
  }
  AppendVoid(edit.tail, old + edit.tailShift - bare->bytes.size());
  const std::optional<HeadLayout> laid = LayOut(head, model, *tree, edit);
  if (!laid || laid->bytes.size() != old + edit.tailShift) return std::nullopt;
  CopyPlan plan;
  Bytes newHead(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(from));
  newHead.insert(newHead.end(), laid->bytes.begin(), laid->bytes.end());
  // Parsed with what follows the head, so that the first Cluster is met.
  Bytes image = newHead;
  image.insert(image.end(), head.begin() + static_cast<std::ptrdiff_t>(model.firstCluster->pos), head.end());
  if (!Sound(head, model, *tree, image, edit.tailShift, ticks, plan)) return std::nullopt;
  plan.size = m.fileSize + edit.tailShift;
  if (edit.tailShift != 0) {
    plan.restFrom = model.firstCluster->pos;
    plan.restTo = newHead.size();
  }
  plan.patches.push_back({0, std::move(newHead)});
  for (CopyPatch& patch : behind) {
    plan.size = std::max<uint64_t>(plan.size, patch.pos + patch.bytes.size());
    plan.patches.push_back(std::move(patch));
  }
  return plan;
}

// Whether the copy holds what the plan says: its length, the new head, and
// the original's bytes after it at both ends.
bool CopyHolds(FileRec* original, FileRec* copy, const CopyPlan& plan) {
  if (SeekFileRec(copy, 0, FILE_END) != plan.size) return false;
  for (const CopyPatch& patch : plan.patches)
    if (!RegionHolds(copy, patch.pos, patch.bytes)) return false;
  const uint64_t rest = original->size - plan.restFrom;
  for (const uint64_t at : {uint64_t{0}, rest - std::min<uint64_t>(rest, kTailSample)}) {
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(rest - at, kTailSample));
    Bytes want(length);
    if (ReadFileRecAt(original, plan.restFrom + at, want.data(), length) != length) return false;
    // Where a patch lies over the original's bytes, the patch counts.
    const uint64_t from = plan.restTo + at;
    for (const CopyPatch& patch : plan.patches) {
      for (uint64_t i = 0; i < patch.bytes.size(); ++i) {
        const uint64_t pos = patch.pos + i;
        if (pos >= from && pos < from + length)
          want[static_cast<size_t>(pos - from)] = patch.bytes[static_cast<size_t>(i)];
      }
    }
    if (!RegionHolds(copy, from, want)) return false;
  }
  // The head as a reader meets it: the new Duration where planned.
  FileSource source(copy);
  const Expected<HeadModel, HeadFault> parsed = ParseHead(source, plan.size, ParseMode::Strict);
  return parsed && parsed->InfoForAWrite() && parsed->info->HoldsDurationAt(plan.durationPos, plan.durationLength) &&
         std::equal(plan.duration.begin(), plan.duration.end(), parsed->info->durationBytes.begin());
}

}  // namespace

std::optional<CopyPlan> PlanCopy(const Measurement& m, ByteSource& file, const HeadModel* strict, const Plan* inPlace,
                                 double ticks) {
  if (inPlace != nullptr) {
    const Change& change = inPlace->change;
    CopyPlan plan;
    plan.patches.push_back({change.regionPos, change.newBytes});
    plan.size = m.fileSize;
    plan.durationPos = change.durationPos;
    plan.durationLength = change.durationLength;
    plan.duration = change.NewDuration();
    return plan;
  }
  const HeadModel* model = CopyModel(m, strict);
  if (model == nullptr) return std::nullopt;
  // The measurement holds what its walks read of the head: the copy lays out all of it.
  Bytes head = m.headBytes;
  const uint64_t held = head.size();
  head.resize(static_cast<size_t>(std::min(m.fileSize, kHeadLimit)));
  const auto rest = static_cast<uint32_t>(head.size() - held);
  if (rest != 0 && (file.Read(held, head.data() + held, rest) != rest || file.Failed())) return std::nullopt;
  if (model->firstCluster->pos > head.size()) return std::nullopt;
  return NewHead(m, head, file, *model, ticks);
}

bool WriteCopy(FileRec* original, const CopyPlan& plan, const std::string& output, const timespec* time, int& error,
               bool& cloned) {
  ScopedFileRec copy;
  std::string temp;
  cloned = false;
  if (!CreateTemporary(copy.get(), output, temp)) {
    error = copy->error;
    return false;
  }
  const CopyRangeResult rest = CopyToEnd(original, plan.restFrom, copy.get(), plan.restTo);
  cloned = rest.cloned;
  error = rest.error;
  bool ok = rest.done;
  for (const CopyPatch& patch : plan.patches) {
    const auto length = static_cast<uint32_t>(patch.bytes.size());
    ok = ok && SeekFileRec(copy.get(), static_cast<int64_t>(patch.pos), FILE_BEGIN) == patch.pos &&
         WriteFileRec(copy.get(), patch.bytes.data(), length) == length;
  }
  ok = ok && FlushFileRec(copy.get());
  ok = ok && (time == nullptr || SetFileLastWriteTime(copy.get(), *time));
  if (!ok && error == 0) error = copy->error;
  if (ok && !CopyHolds(original, copy.get(), plan)) {
    ok = false;
    error = copy->error != 0 ? copy->error : EIO;
  }
  ok = copy.Close() && ok;
  if (!ok) {
    if (error == 0) error = copy->error;
    (void)RemoveFile(temp);
    return false;
  }
  // Never over a file of the name: the original itself, or another copy.
  if (!RenameNoReplace(temp, output)) {
    error = errno;
    (void)RemoveFile(temp);
    return false;
  }
  if (!SyncFolderOf(output)) {
    error = errno;
    (void)RemoveFile(output);
    return false;
  }
  return true;
}
