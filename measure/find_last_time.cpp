#include <algorithm>
#include <new>
#include <vector>

#include "ebml/ebml.h"
#include "measure/format.h"
#include "measure/measure.h"
#include "measure/run_state.h"

namespace {
constexpr uint64_t kHeadLimit = 1048576;
}

uint32_t FindLastTime(WindowSurface& ui, FileRec* file) {
  RunState& rs = gRunState;
  uint32_t clusterTimecode = 0;
  int32_t simpleBlockTimecode = 0;
  int32_t blockGroupTimecode = 0;
  BlocksMet met;
  TopLayout layout{};

  const auto n = static_cast<uint32_t>(std::min(file->size, kHeadLimit));
  std::vector<uint8_t> head;
  try {
    head.resize(n);
  } catch (const std::bad_alloc&) {
    ui.ShowMessage("再生時間を取得できませんでした");
    rs.gIsMatroska = false;  // ends the run quietly
    return 0;
  }
  SeekFileRec(file, 0, FILE_BEGIN);
  // Only the bytes actually read are scanned.
  const uint32_t got = n == 0 ? 0 : ReadFileRec(file, head.data(), n);

  ui.AppendLog("--- TopElementID 検索 ---");
  if (got == 0) {
    // An empty or unreadable file has no EBML header at all.
    ui.ShowMessage("matroskaファイルではありません");
    ui.SetFileName("");
    rs.gIsMatroska = false;
  } else {
    ScanTopElements(ui, head.data(), 0, got, layout);
  }
  ui.AppendLog(Format("EBML %X Segment %X", layout.EbmlPos, layout.SegmentPos));
  ui.SetStage(0);
  ui.ProcessMessages();

  if (!rs.gIsMatroska) return 0;
  if (rs.gTopScanEnd == file->size) {
    ui.ShowMessage("時間情報を書き換える必要はありません");
    return 0;
  }
  if (layout.SegmentPos == 0) {
    ui.ShowMessage("Segmentがみつかりません");
    return 0;
  }

  ui.AppendLog("--- Segment 検索 ---");
  // The head scan records a Segment only when its whole size field was read.
  const uint8_t* sizeField = head.data() + layout.SegmentPos + 4;
  const uint64_t segmentSize = ReadVintValue(sizeField);
  Trace("Segment Size %X\n", static_cast<uint32_t>(segmentSize));
  const uint64_t segmentData = uint64_t{layout.SegmentPos} + 4 + GetVintLength(sizeField);
  head.clear();
  head.shrink_to_fit();
  ScanSegment(ui, file, segmentData, segmentSize, layout);
  ui.AppendLog(Format("Segment Infomation %X Last Cluster %X", layout.InfoPos,
                      static_cast<uint32_t>(rs.gLastClusterPos)));
  ui.SetStage(1);
  ui.ProcessMessages();

  ui.AppendLog("--- Durationの検索 ---");
  ScanSegmentInfo(ui, file, rs.gInfoDataPos, layout.InfoSize);
  ui.SetStage(2);
  ui.ProcessMessages();

  uint8_t window[16] = {};
  SeekFileRec(file, static_cast<int64_t>(rs.gLastClusterPos), FILE_BEGIN);
  const uint32_t windowGot = ReadFileRec(file, window, sizeof window);
  const uint32_t idLength = GetVintLength(window);
  const uint32_t sizeLength = idLength < windowGot ? GetVintLength(window + idLength) : 0;
  ui.AppendLog("--- (Simple)Blockの検索開始 ---");
  // A Cluster header that was not read whole leaves nothing to walk.
  if (idLength != 0 && sizeLength != 0 && idLength + sizeLength <= windowGot) {
    ScanLastCluster(ui, file, rs.gLastClusterPos + idLength + sizeLength, clusterTimecode, blockGroupTimecode,
                    simpleBlockTimecode, met);
  }
  ui.SetStage(3);

  ui.AppendLog(Format("Cluster Timecode %d\n", static_cast<int>(clusterTimecode)));
  ui.AppendLog(Format("A3 timecode %d\n", simpleBlockTimecode));
  ui.AppendLog(Format("A1 timecode %d\n", blockGroupTimecode));
  ui.AppendLog("--- 結果 ---");
  if (met.simpleBlock) {
    const uint32_t result = clusterTimecode + static_cast<uint32_t>(simpleBlockTimecode);
    ui.AppendLog(Format("A3's TimeCode %d", static_cast<int>(result)));
    return result;
  }
  if (met.blockGroup) {
    const uint32_t result = clusterTimecode + static_cast<uint32_t>(blockGroupTimecode);
    ui.AppendLog(Format("A1's TimeCode %d", static_cast<int>(result)));
    return result;
  }
  return 0;
}
