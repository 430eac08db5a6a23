// The TimecodeScale in force and the Cluster Timecode, whatever the width of
// their size fields and wherever the TimecodeScale stands among Info's
// children: the same measured time, the same stored seconds and the same
// bytes written by Run.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "repair/commands.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/model_measure.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kScale = 100000;  // 0.1 ms per tick
// Frames at 1.00, 1.04 and 1.08 s, each 40 ms long: the last ends at 1.12 s.
constexpr double kFrameSeconds[] = {1.00, 1.04, 1.08};
constexpr double kEndSeconds = 1.12;
constexpr uint64_t kFrameNs = 40000000;
// The stored Duration: 5 s at the file's scale.
constexpr double kStoredTicks = 5.0 * 1e9 / kScale;

uint32_t Ticks(double seconds) { return static_cast<uint32_t>(seconds * 1e9 / kScale + 0.5); }

// An unsigned element whose size field is `width` bytes wide.
Bytes WideUInt(uint32_t id, uint64_t value, int payloadBytes, int width) {
  Bytes payload = UInt(id, value, payloadBytes);
  payload.erase(payload.begin(), payload.begin() + static_cast<long>(IdBytes(id).size() + 1));
  return Element(id, payload, width);
}

struct Layout {
  bool durationFirst;
  int width;  // of the TimecodeScale's and the Cluster Timecode's size fields
};

// A recording cut short: Segment of unknown size, one video track whose
// DefaultDuration (nanoseconds) the scale turns into ticks, one Cluster.
Bytes Recording(const Layout& l) {
  const Bytes scale = WideUInt(0x2AD7B1, kScale, 3, l.width);
  const Bytes duration = Float8(0x4489, kStoredTicks);
  const Bytes info = l.durationFirst ? Info({duration, scale}) : Info({scale, duration});
  const Bytes entry = Cat({UInt(0xD7, 1), Element(0x86, {'V', '_', 'V', 'P', '8'}), UInt(0x23E383, kFrameNs)});
  const Bytes tracks = Element(0x1654AE6B, Element(0xAE, entry));
  const uint32_t clusterTicks = Ticks(kFrameSeconds[0]);
  Bytes cluster = WideUInt(0xE7, clusterTicks, 2, l.width);
  for (double frame : kFrameSeconds) {
    const Bytes block = SimpleBlock(static_cast<int16_t>(Ticks(frame) - clusterTicks));
    cluster.insert(cluster.end(), block.begin(), block.end());
  }
  return Matroska(Cat({info, tracks, Element(0x1F43B675, cluster)}), true);
}

// The payload a Duration of `ticks` holds, as an 8-byte big-endian float.
Bytes DurationPayload(double ticks) {
  const auto bits = std::bit_cast<uint64_t>(ticks);
  Bytes out(8);
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  return out;
}

TEST(TimecodeScale, SameResultInEveryOrderAndWidth) {
  const uint32_t want = Ticks(kEndSeconds);
  ASSERT_EQ(want, 11200u);
  for (const bool durationFirst : {true, false}) {
    for (int width = 1; width <= 8; ++width) {
      SCOPED_TRACE(std::string(durationFirst ? "Duration first" : "TimecodeScale first") + ", width " +
                   std::to_string(width));
      const Bytes file = Recording({durationFirst, width});
      EXPECT_EQ(ModelMeasure(file).lastTime, want);

      TempDir dir;
      const std::string path = dir.Path("v.mkv");
      WriteFile(path, file);
      RecordingSurface ui;
      ui.fileName = path;
      const RunReport run = RunCommand({path, false, false}, ui);
      EXPECT_EQ(run.outcome, RunOutcome::Rewritten);
      EXPECT_EQ(TicksOf(run), want);
      EXPECT_EQ(run.measured.value().timeCodeScale, kScale);
      EXPECT_DOUBLE_EQ(run.stored.value().seconds.value(), 5.0);
      const Bytes after = ReadWholeFile(path);
      ASSERT_EQ(after.size(), file.size());
      ASSERT_GT(run.change.value().durationPos, 0u);
      const Bytes written(after.begin() + static_cast<long>(run.change.value().durationPos),
                          after.begin() + static_cast<long>(run.change.value().durationPos) + 8);
      EXPECT_EQ(written, DurationPayload(want));
    }
  }
}

}  // namespace
