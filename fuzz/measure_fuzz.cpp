// libFuzzer target: the fuzzer's bytes become a real file (a memfd), which is
// measured (and checked against the independent model), checked by a
// check-only Run, then Run for real (a rewrite, or a Duration added where
// there was none) and restored.
// Besides sanitizer reports it aborts when a run breaks what the tool promises:
// a check never writes, a write changes only the Duration payload (and the
// Info CRC-32) to the measured value, and Restore gives the original back.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/window_commands.h"
#include "fileio/filerec.h"
#include "port/format.h"
#include "repair/commands.h"
#include "repair/duration_value.h"
#include "tests/support/backup_bytes.h"
#include "tests/support/measure_file.h"
#include "tests/support/model_measure.h"
#include "tests/support/recording_surface.h"

namespace {

int gFd = -1;
std::string gProcPath;  // /proc/self/fd/N: the memfd under a path the tool can open
std::string gDir;       // scratch folder for the writing Run's info file
std::string gLink;      // gDir/v.mkv -> gProcPath

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "\n*** broken promise: %s\n", what);
  std::abort();
}

void Cleanup() {
  if (gLink.empty()) return;
  ::unlink((gLink + ".Vantrolisca").c_str());
  ::unlink(gLink.c_str());
  ::rmdir(gDir.c_str());
}

// Written through a descriptor of its own, closed again: the memfd is then
// open for writing nowhere, as a finished recording is, and the writer search
// is certain (a descriptor of ours held for writing would make it watch the
// file, which was written just now: a recording at work).
void Load(const uint8_t* data, size_t size) {
  const int fd = ::open(gProcPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) Broken("ftruncate");
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) Broken("pwrite");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::vector<uint8_t> Contents() {
  struct stat st {};
  ::fstat(gFd, &st);
  std::vector<uint8_t> out(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(gFd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

bool Same(const std::vector<uint8_t>& now, const uint8_t* data, size_t size) {
  return now.size() == size && (size == 0 || std::memcmp(now.data(), data, size) == 0);
}

// Bitwise CRC-32 (IEEE), independent of the tool's table.
uint32_t Crc(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc;
}

// Where the input's Info keeps a CRC-32 that is true over the rest of Info's
// data, or nothing. Read from the bytes alone, by the model's layout.
struct TrueCrc {
  uint64_t payload = 0;  // 0: none
  uint64_t coveredEnd = 0;
};
TrueCrc TrueInfoCrc(const uint8_t* data, size_t size, const ModelMeasurement& want) {
  TrueCrc none;
  if (want.infoPos == 0) return none;
  const uint64_t first = want.infoDataPos;
  const uint64_t end = first + want.infoSize;
  if (want.infoSize < 6 || end > size || data[first] != 0xBF || data[first + 1] != 0x84) return none;
  const uint32_t stored = uint32_t{data[first + 2]} | uint32_t{data[first + 3]} << 8 | uint32_t{data[first + 4]} << 16 |
                          uint32_t{data[first + 5]} << 24;
  if (~Crc(data + first + 6, end - first - 6) != stored) return none;
  return {first + 2, end};
}

// The bytes a writing Run left: the model's measured value at the Duration,
// and, when the input's Info CRC-32 was true, that CRC-32 true again at its
// place; no other byte changed.
void CheckRewrite(const std::vector<uint8_t>& now, const uint8_t* data, size_t size, const RunReport& r,
                  const ModelMeasurement& want) {
  if (now.size() != size) Broken("size changed");
  // A finished file is rewritten too, where its content shows its Duration wrong.
  const bool measured = want.status == ModelMeasurement::Status::Measured || want.finalised;
  if (!measured || TicksOf(r) != want.lastTime || want.lastTime == 0) {
    Broken("wrote a value other than the model's measurement");
  }
  if (r.change->durationLength != 4 && r.change->durationLength != 8) Broken("wrote a Duration of another width");
  const uint64_t pos = r.change->durationPos;
  if (!want.hasDuration || pos != want.durationPos || r.change->durationLength != want.durationLength) {
    Broken("wrote at a place that is not the Duration the model found");
  }
  if (pos + r.change->durationLength > size) Broken("Duration outside the file");
  uint8_t expected[8];
  NewDurationBytes(want.lastExact, r.change->durationLength, expected);
  if (std::memcmp(now.data() + pos, expected, r.change->durationLength) != 0)
    Broken("payload is not the measured value");
  if (std::memcmp(r.stored->bytes.data(), data + pos, r.change->durationLength) != 0) Broken("old bytes misreported");
  const TrueCrc crc = TrueInfoCrc(data, size, want);
  for (size_t i = 0; i < size; ++i) {
    if (now[i] == data[i] || (i >= pos && i < pos + r.change->durationLength)) continue;
    if (crc.payload != 0 && i >= crc.payload && i < crc.payload + 4) continue;
    Broken("a byte outside the Duration payload and a true Info CRC-32 changed");
  }
  if (crc.payload != 0) {
    const uint32_t stored = uint32_t{now[crc.payload]} | uint32_t{now[crc.payload + 1]} << 8 |
                            uint32_t{now[crc.payload + 2]} << 16 | uint32_t{now[crc.payload + 3]} << 24;
    if (~Crc(now.data() + crc.payload + 4, crc.coveredEnd - crc.payload - 4) != stored) {
      Broken("an Info CRC-32 that was true is stale after the write");
    }
  }
}

// The backup beside the video, its body without the fields that bind it to
// its file (what a record of the old bytes is checked by).
std::vector<uint8_t> BackupBodyBeside(const char* missing) {
  const int fd = ::open((gLink + ".Vantrolisca").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Broken(missing);
  std::vector<uint8_t> bytes(size_t{1} << 17);  // inputs are far smaller
  const ssize_t n = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return BackupBody(std::move(bytes));
}

// A Duration added where there was none: only the region changed, it held
// the bytes the report says, and read again by the model the file has a
// Duration of the measured value with everything else measured as before; a
// true Info CRC-32 is true again; the backup is the whole old region.
void CheckAdded(const std::vector<uint8_t>& now, const uint8_t* data, size_t size, const RunReport& r,
                const ModelMeasurement& want) {
  if (now.size() != size) Broken("size changed");
  if (want.status != ModelMeasurement::Status::Measured || want.hasDuration || TicksOf(r) != want.lastTime) {
    Broken("added a Duration without the model's measurement");
  }
  const uint64_t at = r.change->regionPos, length = r.change->oldBytes.size();
  if (length == 0 || r.change->newBytes.size() != length || at + length > size) Broken("no region");
  if (std::memcmp(r.change->oldBytes.data(), data + at, length) != 0) Broken("old region misreported");
  if (std::memcmp(r.change->newBytes.data(), now.data() + at, length) != 0) Broken("new region misreported");
  for (size_t i = 0; i < size; ++i) {
    if (now[i] != data[i] && (i < at || i >= at + length)) Broken("a byte outside the region changed");
  }
  const ModelMeasurement again = ModelMeasure(now.data(), now.size());
  uint8_t value[8] = {};
  NewDurationBytes(want.lastExact, again.durationLength, value);
  if (!again.hasDuration || again.durationPos != r.change->durationPos ||
      (again.durationLength != 4 && again.durationLength != 8) ||
      std::memcmp(again.durationBytes.data(), value, again.durationLength) != 0) {
    Broken("the written file holds no Duration of the measured value");
  }
  if (again.status != want.status || again.lastTime != want.lastTime || again.lastClusterPos != want.lastClusterPos) {
    Broken("the written file measures otherwise");
  }
  if (TrueInfoCrc(data, size, want).payload != 0 && TrueInfoCrc(now.data(), now.size(), again).payload == 0) {
    Broken("an Info CRC-32 that was true is stale after the Duration was added");
  }
  const std::vector<uint8_t> b = BackupBodyBeside("added without a backup");
  if (b.size() != 44 + 2 * length || std::memcmp(b.data(), "Vantrolisca\x02", 12) != 0 ||
      std::memcmp(b.data() + 44, data + at, length) != 0) {
    Broken("the backup is not a whole record of the old region");
  }
}

const char* StatusName(MeasureStatus s) {
  switch (s) {
    case MeasureStatus::NotMatroska:
      return "NotMatroska";
    case MeasureStatus::HeadUnread:
      return "HeadUnread";
    case MeasureStatus::NoSegment:
      return "NoSegment";
    case MeasureStatus::Cancelled:
      return "Cancelled";
    case MeasureStatus::NoBlock:
      return "NoBlock";
    case MeasureStatus::OutOfRange:
      return "OutOfRange";
    case MeasureStatus::Measured:
      return "Measured";
  }
  return "?";
}

// The tool's measurement is the model's: status, Duration site, scale, last
// Cluster and last time.
void CheckAgainstModel(const Measurement& m, const ModelMeasurement& want) {
  // A finished file is measured too; the model names it apart.
  const char* status = m.finalised ? "Finalised" : StatusName(m.status);
  if (std::strcmp(status, ModelStatusName(want.status)) != 0) {
    std::fprintf(stderr, "tool %s, model %s\n", status, ModelStatusName(want.status));
    Broken("the measurement's status is not the model's");
  }
  if ((m.status == MeasureStatus::Measured || m.finalised) && LastTicks(m) != want.lastTime) {
    std::fprintf(stderr, "tool %u, model %u\n", LastTicks(m), want.lastTime);
    Broken("the last time is not the model's");
  }
  if (m.status == MeasureStatus::NotMatroska || m.finalised || m.status == MeasureStatus::NoSegment) {
    return;
  }
  if (m.duration.has_value() != want.hasDuration ||
      (m.duration && (m.duration->payloadPos != want.durationPos || m.duration->length != want.durationLength))) {
    Broken("the Duration site is not the model's");
  }
  if (want.hasDuration && want.durationLength <= 8 &&
      std::memcmp(m.duration->bytes.data(), want.durationBytes.data(), want.durationLength) != 0) {
    Broken("the Duration bytes are not the model's");
  }
  if (m.timeCodeScale != want.timecodeScale) Broken("the timecode scale is not the model's");
  if (m.clusters.LastPos() != want.lastClusterPos) Broken("the last Cluster is not the model's");
}

void CheckBackup(const RunReport& r, const uint8_t* data) {
  const std::vector<uint8_t> b = BackupBodyBeside("rewritten without a backup");
  if (b.size() != 24 + size_t{r.change->durationLength} || std::memcmp(b.data(), "Vantrolisca\x01", 12) != 0) {
    Broken("the backup is not a whole record of the old bytes");
  }
  uint64_t pos = 0;
  for (int i = 7; i >= 0; --i) pos = pos << 8 | b[12 + static_cast<size_t>(i)];
  const uint32_t length = b[20] | uint32_t{b[21]} << 8 | uint32_t{b[22]} << 16 | uint32_t{b[23]} << 24;
  if (pos != r.change->durationPos || length != r.change->durationLength ||
      std::memcmp(b.data() + 24, data + r.change->durationPos, r.change->durationLength) != 0) {
    Broken("the backup is not a whole record of the old bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Trace lines would only slow the fuzzer down.
  SetTraceSink(DiscardTrace);
  const int made = ::memfd_create("vantrolisca-fuzz", MFD_CLOEXEC);
  if (made < 0) Broken("memfd_create");
  // Kept open only for reading (see Load).
  gFd = ::open(("/proc/self/fd/" + std::to_string(made)).c_str(), O_RDONLY | O_CLOEXEC);
  ::close(made);
  if (gFd < 0) Broken("the memfd does not open for reading");
  gProcPath = "/proc/self/fd/" + std::to_string(gFd);
  const char* base =
      ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::string tmpl = std::string(base) + "/vantrolisca-fuzz-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) Broken("mkdtemp");
  gDir = tmpl;
  gLink = gDir + "/v.mkv";
  if (::symlink(gProcPath.c_str(), gLink.c_str()) != 0) Broken("symlink");
  std::atexit(Cleanup);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Load(data, size);

  // The measurement alone, against the independent model.
  const ModelMeasurement want = ModelMeasure(data, size, true);
  uint32_t measured = 0;
  {
    RecordingSurface ui;
    FileRec file;
    if (!OpenFileRec(&file, gProcPath, GENERIC_READ)) Broken("the memfd does not open");
    Measurement m;
    measured = MeasuredTicks(ui, &file, &m);
    if (!CloseFileRec(&file)) Broken("the memfd does not close");
    CheckAgainstModel(m, want);
  }

  // A check-only Run gives the same measurement and writes nothing.
  bool checked = false;
  {
    RecordingSurface ui;
    ui.fileName = gProcPath;
    ui.notWrite = true;
    const RunReport r = RunFromWindow(ui);
    if (r.outcome == RunOutcome::OpenFailed) Broken("the memfd does not open");
    // Nothing else writes it: a refusal here would leave every write unfuzzed.
    if (r.outcome == RunOutcome::Recording) Broken("the memfd taken for a recording at work");
    if (r.written || r.outcome == RunOutcome::Rewritten || r.outcome == RunOutcome::Added ||
        r.outcome == RunOutcome::RewriteIncomplete) {
      Broken("a check-only Run wrote");
    }
    if (r.outcome != RunOutcome::NotMatroska && TicksOf(r) != measured) Broken("two measurements differ");
    if (!Same(Contents(), data, size)) Broken("a check-only Run changed the file");
    checked = r.outcome == RunOutcome::Checked || r.outcome == RunOutcome::CheckedAddable;
  }
  // Any other end comes before the point where a writing Run would differ.
  if (!checked) return 0;

  // A writing Run, then Restore.
  {
    RecordingSurface ui;
    ui.fileName = gLink;
    const RunReport r = RunFromWindow(ui);
    const std::vector<uint8_t> now = Contents();
    if (r.outcome == RunOutcome::Rewritten) {
      CheckRewrite(now, data, size, r, want);
      CheckBackup(r, data);
      ui.events.clear();
      if (RestoreFromWindow(ui).outcome != RestoreOutcome::Restored) Broken("Restore refused its own backup");
      if (!Same(Contents(), data, size)) Broken("Restore did not give the original back");
      ::unlink((gLink + ".Vantrolisca").c_str());
    } else if (r.outcome == RunOutcome::Added) {
      CheckAdded(now, data, size, r, want);
      ui.events.clear();
      if (RestoreFromWindow(ui).outcome != RestoreOutcome::Restored)
        Broken("Restore refused its own backup of a region");
      if (!Same(Contents(), data, size)) Broken("Restore did not give the original back");
      ::unlink((gLink + ".Vantrolisca").c_str());
    } else {
      if (r.written || !Same(now, data, size)) Broken("a Run that did not rewrite changed the file");
      if (::access((gLink + ".Vantrolisca").c_str(), F_OK) == 0) Broken("a backup without a rewrite");
      bool told = false;
      for (const auto& e : ui.events) told = told || e.kind == SurfaceEvent::Message;
      if (!told) Broken("a Run that did not rewrite told the user nothing");
    }
  }
  return 0;
}
