// Run by hand: the model of the measurement against FindLastTime on every
// fixture and on each of its cuts at every byte, with every difference sorted
// by the rule that explains it. Build the `model_differential` target and run
// it with standard output sent away (the scans trace there):
//   cmake --build build --target model_differential
//   build/tests/model_differential > /dev/null
// Against the scans before the last time was mended, the expected differences
// are those of the mends (largest end of either kind, no wrap, Void stepped
// over); against mended scans, none.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fileio/filerec.h"
#include "tests/support/fixtures.h"
#include "tests/support/measure_file.h"
#include "tests/support/model_measure.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"

namespace {

using Status = ModelMeasurement::Status;

struct Old {
  Status status = Status::NoBlock;
  bool measured = false;  // a result line was logged
  uint32_t last = 0;
  Measurement state;
};

Old MeasureOld(const std::string& path) {
  Old o;
  RecordingSurface ui;
  FileRec file;
  if (!OpenFileRec(&file, path, GENERIC_READ)) return o;
  o.last = MeasuredTicks(ui, &file, &o.state);
  (void)CloseFileRec(&file);  // only read
  const auto log = ui.Log();
  if (o.state.status == MeasureStatus::NotMatroska) {
    o.status = Status::NotMatroska;
  } else if (o.state.finalised) {
    o.status = Status::Finalised;
  } else if (o.state.status == MeasureStatus::NoSegment) {
    o.status = Status::NoSegment;
  } else {
    o.measured =
        !log.empty() && (log.back().rfind("A3's TimeCode", 0) == 0 || log.back().rfind("A1's TimeCode", 0) == 0);
    o.status = o.measured ? Status::Measured : Status::NoBlock;
  }
  return o;
}

bool Early(Status s) { return s == Status::NotMatroska || s == Status::Finalised || s == Status::NoSegment; }

// Why the two differ, or "UNEXPLAINED ...".
std::string Explain(const Old& o, const ModelMeasurement& m) {
  if (Early(o.status) || Early(m.status)) {
    return o.status == m.status
               ? ""
               : std::string("UNEXPLAINED status ") + ModelStatusName(o.status) + " / " + ModelStatusName(m.status);
  }
  const std::optional<StoredDuration>& d = o.state.duration;
  if (m.hasDuration != d.has_value() || (d && (m.durationPos != d->payloadPos || m.durationLength != d->length))) {
    return "UNEXPLAINED Duration site";
  }
  if (m.timecodeScale != o.state.timeCodeScale) return "UNEXPLAINED timecode scale";
  if (m.lastClusterPos != o.state.clusters.LastPos()) return "UNEXPLAINED last Cluster";

  // What the old rule (last SimpleBlock's start, else the last BlockGroup's,
  // wrapping) gives from the blocks the model counted.
  const bool oldMet = m.simpleBlockMet || m.blockGroupMet;
  const int16_t start = m.simpleBlockMet ? m.lastSimpleBlockStart : m.lastBlockGroupStart;
  const uint32_t oldRule = m.clusterTimecode + static_cast<uint32_t>(static_cast<int32_t>(start));
  if (oldMet != o.measured || (oldMet && oldRule != o.last)) return "UNEXPLAINED blocks met";

  const bool same = m.status == Status::Measured ? o.measured && o.last == m.lastTime : !o.measured;
  if (same) return "";
  if (m.status == Status::OutOfRange) {
    return m.clusterTimecodeValid ? "mend 3: sum outside 0..2^32-1, not wrapped" : "mend 3: Cluster timecode invalid";
  }
  if (m.status != Status::Measured) return "UNEXPLAINED status";
  // The largest end: of a BlockGroup although SimpleBlocks were met, a block's
  // end rather than its start, of another block than the last one met.
  std::string why = "mend 5:";
  if (m.largestEndKind == ModelMeasurement::Kind::BlockGroup && m.simpleBlockMet) why += " a BlockGroup's;";
  if (m.largestEndDuration > 0) why += " its end, not its start;";
  const int64_t lastStart = m.simpleBlockMet ? m.lastSimpleBlockStart : m.lastBlockGroupStart;
  if (m.largestEnd - static_cast<int64_t>(m.largestEndDuration) != lastStart) why += " not the last block's;";
  return why;
}

}  // namespace

int main() {
  TempDir dir;
  const std::string path = dir.Path("cut.mkv");
  std::map<std::string, uint64_t> kinds;
  uint64_t cuts = 0, differ = 0;
  for (const FixtureRow& row : LoadFixtureRows()) {
    const std::vector<uint8_t> original = ReadWholeFile(row.Path());
    WriteFile(path, original);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    std::map<std::string, uint64_t> mine;
    for (uint64_t n = original.size() + 1; n-- > 0;) {
      if (::ftruncate(fd, static_cast<off_t>(n)) != 0) return 2;
      const Old o = MeasureOld(path);
      const ModelMeasurement m = ModelMeasure(original.data(), n);
      ++cuts;
      const std::string why = Explain(o, m);
      if (n == original.size()) {
        const ModelMeasurement whole = ModelMeasure(original.data(), n, true);
        std::fprintf(stderr, "%-40s %-10s model %-10s lastTime %u (Cluster %u + end %lld, %s, duration %llu)  old %u\n",
                     row.file.c_str(), ModelStatusName(m.status), ModelStatusName(whole.status), whole.lastTime,
                     whole.clusterTimecode, static_cast<long long>(whole.largestEnd),
                     whole.largestEndKind == ModelMeasurement::Kind::BlockGroup ? "BlockGroup" : "SimpleBlock",
                     static_cast<unsigned long long>(whole.largestEndDuration), o.last);
      }
      if (why.empty()) continue;
      ++differ;
      ++kinds[why];
      if (mine[why]++ < 2)
        std::fprintf(stderr, "    cut %llu: %s (old %u, model %s %u)\n", static_cast<unsigned long long>(n),
                     why.c_str(), o.last, ModelStatusName(m.status), m.lastTime);
    }
    ::close(fd);
    for (const auto& [why, count] : mine)
      std::fprintf(stderr, "  %s: %llu cuts\n", why.c_str(), static_cast<unsigned long long>(count));
  }
  std::fprintf(stderr, "\n%llu cuts, %llu differ\n", static_cast<unsigned long long>(cuts),
               static_cast<unsigned long long>(differ));
  for (const auto& [why, count] : kinds)
    std::fprintf(stderr, "  %8llu  %s\n", static_cast<unsigned long long>(count), why.c_str());
  return 0;
}
