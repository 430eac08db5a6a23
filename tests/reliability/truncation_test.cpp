// Every fixture cut short at every byte of its first 64 KiB (and at a sample of
// later points), each cut Run for real: the measurement must be what the
// independent model of the measurement gives for the cut file, and a run that writes must change nothing but
// the Duration payload (to that value) and a true Info CRC-32, with a whole
// backup beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "app/window_commands.h"
#include "fileio/filerec.h"
#include "repair/commands.h"
#include "repair/duration_value.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support//backup_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/model_measure.h"
#include "tests/support/recording_surface.h"
#include "tests/support/ways.h"

#ifndef VANTROLISCA_SWEEP_STRIDE
#define VANTROLISCA_SWEEP_STRIDE 1
#endif

namespace {

constexpr uint64_t kDenseLimit = 65536;

// Every byte (or every stride-th) up to 64 KiB, then a sample: evenly spaced
// points, the bytes around each Cluster's start and around the 1 MiB head.
std::vector<uint64_t> CutPoints(uint64_t size, const FileModel& model, uint64_t stride) {
  std::set<uint64_t> cuts;
  for (uint64_t n = 0; n <= std::min(size, kDenseLimit); n += stride) cuts.insert(n);
  cuts.insert(size);
  if (size > kDenseLimit) {
    for (uint64_t i = 1; i <= 400; ++i) cuts.insert(kDenseLimit + (size - kDenseLimit) * i / 400);
    auto around = [&](uint64_t at, uint64_t span) {
      for (uint64_t n = at > span ? at - span : 0; n <= at + span && n <= size; ++n) cuts.insert(n);
    };
    around(1048576, 24);
    for (const auto& c : model.clusters) around(c.headerEnd, 12);
  }
  return {cuts.rbegin(), cuts.rend()};  // longest first: each cut shortens the same file
}

struct SweepResult {
  uint64_t cuts = 0;
  uint64_t rewritten = 0;
  uint64_t added = 0;
  uint64_t fromEnd = 0;  // cuts whose last Clusters were found from the end
  uint64_t failures = 0;
  std::vector<std::string> firstFailures;
};

// Cuts `original` at each point, Runs it, checks it, and puts it back.
// Where the independent walker says a Duration goes in a file that has none:
// the region, from any cut that holds the first Cluster's header on.
struct ExpectedRoom {
  bool present = false;
  uint64_t regionPos = 0;
  uint64_t regionLength = 0;
};

// A Duration added to a cut file: only the walker's region changed, and read
// again by the model the file holds a Duration of the measured value, the
// same last Cluster and last time, and an Info CRC-32 that was true is true.
void CheckAdded(const std::vector<uint8_t>& now, const std::vector<uint8_t>& original, uint64_t n, const RunReport& r,
                const ExpectedRoom& room, const ModelMeasurement& want, std::ostringstream& why) {
  if (r.outcome != RunOutcome::Added) why << "outcome " << static_cast<int>(r.outcome) << ", not Added; ";
  if (now.size() != n) return;
  if (r.change.value().regionPos != room.regionPos || r.change.value().oldBytes.size() != room.regionLength)
    why << "not the walker's region; ";
  for (uint64_t i = 0; i < n; ++i) {
    if (now[i] != original[i] && (i < room.regionPos || i >= room.regionPos + room.regionLength)) {
      why << "byte " << i << " outside the region changed; ";
      break;
    }
  }
  const ModelMeasurement again = ModelMeasure(now.data(), n);
  uint8_t value[8] = {};
  NewDurationBytes(want.lastExact, again.durationLength, value);
  if (!again.hasDuration || again.durationPos != r.change.value().durationPos ||
      (again.durationLength != 4 && again.durationLength != 8) ||
      std::memcmp(again.durationBytes.data(), value, again.durationLength) != 0) {
    why << "the model finds no Duration of the measured value; ";
  }
  if (again.status != want.status || again.lastTime != want.lastTime || again.lastClusterPos != want.lastClusterPos) {
    why << "the model measures the written file otherwise; ";
  }
  if (InfoCrcTrue(original.data(), n, want) && !InfoCrcTrue(now.data(), n, again)) why << "Info CRC-32 not true; ";
}

SweepResult Sweep(const std::string& name, const std::vector<uint8_t>& original, uint64_t stride,
                  const ExpectedRoom& room = {}) {
  const FileModel model = ModelOf(original);
  ScratchDir dir;
  if (!dir.inMemory()) {
    stride *= 32;
    std::cerr << "[ sweep ] no tmpfs for scratch files: every " << stride << "th cut only\n";
  }
  const std::string path = dir.Path(name.substr(name.rfind('/') + 1));  // a fixture of a subfolder too
  const std::string infoPath = path + ".Vantrolisca";
  WriteFile(path, original);
  // Read only: a descriptor of ours with write access would make every Run
  // walk /proc for writers instead of taking the kernel's quick answer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  SweepResult result;
  if (fd < 0) {
    result.failures = 1;
    result.firstFailures.push_back("cannot open the scratch copy");
    return result;
  }
  QuietTrace quiet;
  std::vector<uint8_t> now;
  for (const uint64_t n : CutPoints(original.size(), model, stride)) {
    ++result.cuts;
    std::ostringstream why;
    if (::truncate(path.c_str(), static_cast<off_t>(n)) != 0) why << "truncate failed; ";

    RecordingSurface ui;
    ui.fileName = path;
    const RunReport r = RunFromWindow(ui);

    now.assign(n + 1, 0);  // one more: a write past the end would show
    const ssize_t got = ::pread(fd, now.data(), now.size(), 0);
    now.resize(got < 0 ? 0 : static_cast<size_t>(got));

    // What an independent reading of the cut file gives (a finalised file, whole,
    // is measured too, and its real muxer's Duration left as it is).
    const ModelMeasurement want = ModelMeasure(original.data(), n, true);
    const uint32_t expected = want.status == ModelMeasurement::Status::Measured || want.finalised ? want.lastTime : 0;
    const uint32_t length = want.durationLength;
    uint8_t value[8] = {};
    NewDurationBytes(expected != 0 ? want.lastExact : 0.0, length, value);
    // A Run writes only a measured time that differs from what stands, and
    // never in place past a damaged header it stepped over.
    const bool mustWrite = !want.finalised && want.hasDuration && expected != 0 && (length == 4 || length == 8) &&
                           std::memcmp(value, original.data() + want.durationPos, length) != 0 && !want.resynced;
    const bool mustAdd = room.present && !want.hasDuration && expected != 0 && !model.clusters.empty() &&
                         n >= model.clusters.front().headerEnd;
    if (TicksOf(r) != expected) why << "measured " << TicksOf(r) << ", a correct reading gives " << expected << "; ";
    // The last Clusters found from the end (a small first window, so that it
    // reads more) give the walk's measurement and change.
    const WayResult walk = MeasureWay(original.data(), n, WalkOnly());
    const WayResult tail = MeasureWay(original.data(), n, FromEndFirst(512));
    result.fromEnd += tail.m.clusters.way == ClusterWay::FromEnd;
    if (const std::string d = WaysDiffer(walk, tail); !d.empty()) why << "from the end: " << d;
    if (want.hasDuration && r.stored.has_value() && r.stored.value().payloadPos != want.durationPos)
      why << "Duration site differs; ";

    std::vector<uint64_t> changed;
    if (now.size() != n) {
      why << "size " << now.size() << " after the run; ";
    } else {
      // Block by block: the sanitizer build is unoptimised and the large file is 1.4 MB.
      for (uint64_t block = 0; block < n; block += 4096) {
        const uint64_t end = std::min<uint64_t>(n, block + 4096);
        if (std::memcmp(now.data() + block, original.data() + block, end - block) == 0) continue;
        for (uint64_t i = block; i < end; ++i)
          if (now[i] != original[i]) changed.push_back(i);
      }
    }
    const auto messages = ui.Messages();
    const bool backup = FileFound(infoPath);
    if (mustWrite) {
      ++result.rewritten;
      if (r.outcome != RunOutcome::Rewritten) why << "outcome " << static_cast<int>(r.outcome) << ", not Rewritten; ";
      if (messages != std::vector<std::string>{"書き換えました"}) why << "messages differ; ";
      const uint64_t at = want.durationPos;
      const uint64_t crcAt = model.infoDataPos + 2;
      const bool crcDue = model.infoCrc && model.infoEnd <= n;
      for (uint64_t i : changed) {
        const bool inDuration = i >= at && i < at + length;
        const bool inCrc = crcDue && i >= crcAt && i < crcAt + 4;
        if (!inDuration && !inCrc) {
          why << "byte " << i << " changed; ";
          break;
        }
      }
      if (now.size() == n) {
        if (std::memcmp(now.data() + at, value, length) != 0) why << "Duration is not the measured value; ";
        const double seconds = DecodeBEFloat(now.data() + at, length);
        if (!(std::fabs(seconds - want.lastExact) <= std::max(1e-3, want.lastExact * 1e-6)))
          why << "Duration decodes to " << seconds << "; ";
        if (crcDue) {
          const uint32_t stored = uint32_t{now[crcAt]} | uint32_t{now[crcAt + 1]} << 8 |
                                  uint32_t{now[crcAt + 2]} << 16 | uint32_t{now[crcAt + 3]} << 24;
          if (stored != BitwiseCrc32(now.data() + crcAt + 4, model.infoEnd - crcAt - 4))
            why << "Info CRC-32 not true; ";
        }
      }
      const auto info = BackupBody(ReadWholeFile(infoPath));
      if (info.size() != 24 + length || std::memcmp(info.data(), "Vantrolisca\x01", 12) != 0 ||
          std::memcmp(info.data() + 24, original.data() + at, length) != 0) {
        why << "backup is not a whole record of the old bytes; ";
      }
    } else if (mustAdd) {
      ++result.added;
      CheckAdded(now, original, n, r, room, want, why);
      if (messages != std::vector<std::string>{"Durationを書き込みました"}) why << "messages differ; ";
      const auto info = BackupBody(ReadWholeFile(infoPath));
      if (info.size() != 44 + 2 * room.regionLength || std::memcmp(info.data(), "Vantrolisca\x02", 12) != 0 ||
          std::memcmp(info.data() + 44, original.data() + room.regionPos, room.regionLength) != 0) {
        why << "backup is not a whole record of the old region; ";
      }
      // Restore gives the cut file back as it was.
      ui.events.clear();
      if (RestoreFromWindow(ui).outcome != RestoreOutcome::Restored) why << "Restore refused; ";
      std::vector<uint8_t> back(n + 1);
      back.resize(static_cast<size_t>(std::max<ssize_t>(0, ::pread(fd, back.data(), back.size(), 0))));
      if (back.size() != n || std::memcmp(back.data(), original.data(), n) != 0)
        why << "Restore did not give it back; ";
      changed.clear();
      for (uint64_t i = 0; i < back.size(); ++i)
        if (back[i] != original[i]) changed.push_back(i);
    } else {
      if (r.outcome == RunOutcome::Rewritten || r.written) why << "wrote without a measurement; ";
      if (!changed.empty()) why << changed.size() << " bytes changed; ";
      if (backup) why << "an info file without a rewrite; ";
      if (messages.empty()) why << "the user was told nothing; ";
    }

    if (!why.str().empty()) {
      ++result.failures;
      if (result.firstFailures.size() < 8)
        result.firstFailures.push_back("cut at " + std::to_string(n) + ": " + why.str());
    }
    // Back to the original bytes for the next, shorter cut.
    if (!changed.empty()) {
      const int back = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      for (uint64_t i : changed)
        if (::pwrite(back, &original[i], 1, static_cast<off_t>(i)) != 1)
          ADD_FAILURE() << "byte " << i << " not put back";
      ::close(back);
    }
    if (backup) ::unlink(infoPath.c_str());
  }
  ::close(fd);
  return result;
}

void Report(const std::string& name, const SweepResult& r) {
  std::cerr << "[ sweep ] " << name << ": " << r.cuts << " cuts (" << r.fromEnd << " found from the end), "
            << r.rewritten << " rewritten, " << r.added << " Durations added, " << r.failures << " failed\n";
  for (const auto& f : r.firstFailures) ADD_FAILURE() << name << ": " << f;
  EXPECT_EQ(r.failures, 0u);
}

class CutFixture : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(CutFixture, EveryCutIsMeasuredRightAndOnlyItsDurationWritten) {
  const FixtureRow& row = GetParam();
  const auto original = ReadWholeFile(row.Path());
  ASSERT_FALSE(original.empty());
  // The reading the sweep trusts agrees with the independent walker on the whole file.
  const FileModel model = ModelOf(original);
  ASSERT_EQ(model.durationPos, row.durationPos);
  ASSERT_EQ(model.durationLength, row.durationLength);
  ASSERT_EQ(model.infoCrc, row.infoCrc);
  if (row.measurable && !row.finalised) {
    ASSERT_EQ(ModelMeasure(original).lastTime, row.expectedLastTime);
  }

  ExpectedRoom room;
  room.present = row.Addable();
  room.regionPos = row.roomPos.value_or(0);
  room.regionLength = row.roomLength.value_or(0);
  Report(row.file, Sweep(row.file, original, VANTROLISCA_SWEEP_STRIDE, room));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CutFixture, ::testing::ValuesIn(LoadFixtureRows()),
                         [](const auto& p) { return FixtureTestName(p.param.file); });

// The cause fixtures of the measured end (codec frame lengths, laces,
// B-frames, cues, CodecDelay), with the walker's table of their own.
std::vector<FixtureRow> CodecFixtureRows() {
  const std::string path = std::string(VANTROLISCA_FIXTURES) + "/codec_walker.tsv";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<FixtureRow> rows;
  for (FixtureRow& row : LoadFixtureRows(in)) {
    row.file = "codec/" + row.file;
    rows.push_back(std::move(row));
  }
  return rows;
}
INSTANTIATE_TEST_SUITE_P(CodecFixtures, CutFixture, ::testing::ValuesIn(CodecFixtureRows()),
                         [](const auto& p) { return FixtureTestName(p.param.file); });
// The JavaScript muxers' recordings: a deep Void, no room at all, a damaged header.
INSTANTIATE_TEST_SUITE_P(JsFixtures, CutFixture, ::testing::ValuesIn(LoadJsFixtureRows()),
                         [](const auto& p) { return FixtureTestName(p.param.file); });

// A file larger than the 1 MiB head, with an Info CRC-32 and an unknown-size
// Segment, swept densely over its start and sampled beyond.
TEST(CutLargeFile, SampledCutsBeyondTheFirst64KiB) {
  const Bytes rest = Cat({UInt(0x2AD7B1, 1000000), Float8(0x4489, 4242.0), Element(0x4D80, Bytes(20, 'm'))});
  uint8_t crc[4];
  const uint32_t c = BitwiseCrc32(rest.data(), rest.size());
  for (int i = 0; i < 4; ++i) crc[i] = static_cast<uint8_t>(c >> (8 * i));
  // Tracks names the blocks' track (100 ms frames): the last Clusters can be found from the end.
  const std::string codec = "V_TEST";
  const Bytes tracks = Element(
      0x1654AE6B,
      Element(0xAE, Cat({UInt(0xD7, 1), Element(0x86, Bytes(codec.begin(), codec.end())), UInt(0x23E383, 100000000)})));
  Bytes segment = Cat({Info({Element(0xBF, Bytes(crc, crc + 4)), rest}), tracks});
  for (uint32_t k = 0; k < 60; ++k) {
    Bytes blocks = UInt(0xE7, k * 1000);
    for (int16_t t = 0; t < 1000; t += 100) {
      const Bytes b = (t / 100) % 3 == 2 ? BlockGroup(t, 2400) : SimpleBlock(t, 2400);
      blocks.insert(blocks.end(), b.begin(), b.end());
    }
    const Bytes cluster = Element(0x1F43B675, blocks);
    segment.insert(segment.end(), cluster.begin(), cluster.end());
  }
  const Bytes file = Matroska(segment, true);
  ASSERT_GT(file.size(), 1300000u);
  const FileModel model = ModelOf(file);
  ASSERT_TRUE(model.infoCrc);
  ASSERT_EQ(ModelMeasure(file).lastTime, 60000u);
  Report("large", Sweep("large.mkv", file, 4 * VANTROLISCA_SWEEP_STRIDE));
}

}  // namespace
