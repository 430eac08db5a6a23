#include <algorithm>

#include "ebml/ebml.h"
#include "measure/measure.h"
#include "measure/run_state.h"

void ScanSegment(WindowSurface& ui, FileRec* file, uint64_t start, uint64_t segmentSize, TopLayout& layout) {
  uint64_t pos = start;
  while (pos < file->size) {
    uint8_t window[16] = {};
    const uint32_t got = ReadFileRecAt(file, pos, window, sizeof window);
    // Only a header that lies wholly inside the bytes read is decoded.
    if (got == 0) break;
    const uint32_t idLength = GetVintLength(window);
    if (idLength >= got) break;
    const uint32_t sizeLength = GetVintLength(window + idLength);
    if (sizeLength == 0 || idLength + sizeLength > got) break;
    const uint32_t id = ReadElementId(window);
    const uint64_t size = ReadVintValue(window + idLength);
    if (id == ebml_id::kInfo) {
      layout.InfoPos = static_cast<uint32_t>(pos);
      layout.InfoSize = static_cast<uint32_t>(size);
      gRunState.gInfoDataPos = pos + idLength + sizeLength;
    } else if (id == ebml_id::kCluster) {
      layout.ClusterPos = static_cast<uint32_t>(pos);
      layout.ClusterSize = static_cast<uint32_t>(size);
      gRunState.gLastClusterPos = pos;
    }
    if (id == 0) break;
    pos += uint64_t{idLength} + sizeLength + size;
    ui.ProcessMessages();
    const uint64_t percent = (pos - start) * 100 / (start + segmentSize);
    ui.ShowProgress(static_cast<int>(std::min<uint64_t>(percent, 100)));
  }
}
