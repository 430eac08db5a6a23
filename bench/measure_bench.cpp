// The measurement on long recordings of each kind a user meets, built at
// bench time (their frames are holes: the files take little disk), every
// read delayed as on a network share: reads, bytes read and time of the
// measurement as it is (the last Clusters found from the end) beside the walk
// from the first Cluster it replaces, and the floor: the same reads made by a
// bare loop of pread with the same delay. Then the memory a measurement holds,
// and what the search for another writer adds to every command.
// Usage: measure_bench [folder] [delay-ms]
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fileio/other_writers.h"
#include "measure/measurement.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/sparse_file.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A file whose every read waits `delay` first, as a network share makes it
// wait; the reads are kept, to be made again bare.
class DelayedFile : public ByteSource {
 public:
  DelayedFile(int fd, std::chrono::microseconds delay) : fd_(fd), delay_(delay) {}
  uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) override {
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(pos));
    reads.emplace_back(pos, count);
    bytes += got > 0 ? static_cast<uint64_t>(got) : 0;
    return got > 0 ? static_cast<uint32_t>(got) : 0;
  }
  std::vector<std::pair<uint64_t, uint32_t>> reads;
  uint64_t bytes = 0;

 private:
  int fd_;
  std::chrono::microseconds delay_;
};

class Quiet : public MeasureObserver {
 public:
  bool Reached(MeasureStep, const Measurement&) override { return true; }
  bool Walking(std::optional<int>) override { return true; }
};

// One kind of recording: its tracks, its Clusters, how its writer left it.
struct Track {
  uint8_t number;
  const char* codec;
  double perSecond;  // frames
  uint64_t frameBytes;
};

struct Kind {
  const char* name;
  double seconds;
  double clusterSeconds;
  bool openClusters;  // every Cluster of unknown size: GStreamer streamable=true, browsers
  bool finished;      // the Segment sized to its end, Cues behind the Clusters, a SeekHead naming them
  std::vector<Track> tracks;
};

struct Built {
  uint64_t size = 0;
  uint64_t clusters = 0;
  uint64_t blocks = 0;
  uint32_t end = 0;  // the last frame's end, in ms
};

Bytes TrackEntryOf(const Track& t) {
  const auto ns = static_cast<uint64_t>(1e9 / t.perSecond);
  return Element(0xAE, Cat({UInt(0xD7, t.number), Element(0x86, Bytes(t.codec, t.codec + std::string(t.codec).size())),
                            UInt(0x23E383, ns)}));
}

// Writes the recording; a live one stops inside its last frame, as a killed writer leaves it.
Built Build(const std::string& path, const Kind& k) {
  Built b;
  SparseFile out(path);
  Bytes entries;
  for (const Track& t : k.tracks) entries = Cat({entries, TrackEntryOf(t)});
  const Bytes tracks = Element(0x1654AE6B, entries);
  const Bytes info = Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, k.finished ? k.seconds * 1000 : 0.0)});
  const uint64_t segmentData = EbmlHeader().size() + 12;
  // A finished file's SeekHead names Info, Tracks and the Cues; room is kept for it.
  const uint64_t seekRoom = k.finished ? 64 : 0;
  uint64_t pos = segmentData + seekRoom;
  pos = out.Put(pos, Cat({info, tracks}));
  const auto clusterCount = static_cast<uint64_t>(k.seconds / k.clusterSeconds);
  Bytes cues;
  uint64_t lastFrameEnd = 0;
  for (uint64_t c = 0; c < clusterCount; ++c) {
    const double t0 = static_cast<double>(c) * k.clusterSeconds;
    const auto clusterMs = static_cast<uint64_t>(t0 * 1000);
    // The frames of every track in this Cluster's time, in time order.
    std::vector<std::pair<double, const Track*>> frames;
    for (const Track& t : k.tracks) {
      for (auto i = static_cast<uint64_t>(t0 * t.perSecond);
           static_cast<double>(i) / t.perSecond < t0 + k.clusterSeconds; ++i) {
        if (static_cast<double>(i) / t.perSecond >= t0) frames.emplace_back(static_cast<double>(i) / t.perSecond, &t);
      }
    }
    std::sort(frames.begin(), frames.end(), [](const auto& a, const auto& x) { return a.first < x.first; });
    const Bytes tc = UInt(0xE7, clusterMs);
    uint64_t payload = tc.size();
    for (const auto& f : frames) payload += 1 + 4 + 4 + f.second->frameBytes;
    const uint64_t clusterPos = pos;
    const Bytes cue = Element(
        0xBB, Cat({UInt(0xB3, clusterMs), Element(0xB7, Cat({UInt(0xF7, 1), UInt(0xF1, clusterPos - segmentData)}))}));
    cues.insert(cues.end(), cue.begin(), cue.end());
    pos = out.Put(pos, Cat({IdBytes(0x1F43B675), k.openClusters ? UnknownSize(8) : SizeField(payload, 8), tc}));
    for (const auto& [at, t] : frames) {
      const auto rel = static_cast<int16_t>(at * 1000 - static_cast<double>(clusterMs) + 0.5);
      pos = out.Put(pos, Cat({Bytes{0xA3}, SizeField(4 + t->frameBytes, 4),
                              Bytes{static_cast<uint8_t>(0x80 | t->number), static_cast<uint8_t>(rel >> 8),
                                    static_cast<uint8_t>(rel), 0x80}}));
      pos += t->frameBytes;
      lastFrameEnd = std::max(lastFrameEnd, static_cast<uint64_t>(at * 1000 + 1000 / t->perSecond + 0.5));
      ++b.blocks;
    }
    ++b.clusters;
  }
  if (k.finished) {
    const uint64_t cuesPos = pos;
    pos = out.Put(pos, Element(0x1C53BB6B, cues));
    const Bytes seek = Element(0x114D9B74, Cat({Seek(0x1549A966, seekRoom), Seek(0x1654AE6B, seekRoom + info.size()),
                                                Seek(0x1C53BB6B, cuesPos - segmentData)}));
    out.Put(segmentData, Cat({seek, Void(seekRoom - seek.size())}));
    out.Put(0, Cat({EbmlHeader(), IdBytes(0x18538067), SizeField(pos - segmentData, 8)}));
    b.end = static_cast<uint32_t>(lastFrameEnd);
  } else {
    out.Put(0, Cat({EbmlHeader(), IdBytes(0x18538067), UnknownSize(8)}));
    // Stopped a byte short of its last frame's end: the frames before end the time.
    pos -= 1;
  }
  b.size = pos;
  if (!out.ok() || ::truncate(path.c_str(), static_cast<off_t>(pos)) != 0) std::perror("build");
  return b;
}

struct Run {
  uint64_t reads = 0;
  uint64_t bytes = 0;
  double seconds = 0;
  bool estimated = false;  // the delay added to a run without it: too many reads to wait for
  uint32_t ticks = 0;
  ClusterWay way = ClusterWay::Walked;
  std::vector<std::pair<uint64_t, uint32_t>> at;
};

Run MeasureOnce(const std::string& path, const SearchRules& rules, std::chrono::microseconds delay) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const auto size = static_cast<uint64_t>(::lseek(fd, 0, SEEK_END));
  DelayedFile file(fd, delay);
  Quiet quiet;
  const auto t0 = Clock::now();
  const Measurement m = Measure(file, size, quiet, rules);
  Run r;
  r.seconds = Seconds(Clock::now() - t0);
  ::close(fd);
  r.reads = file.reads.size();
  r.bytes = file.bytes;
  r.ticks = m.end ? m.end->ticks : 0;
  r.way = m.clusters.way;
  r.at = std::move(file.reads);
  return r;
}

// The median of `rounds`; a run of more reads than `patience` is made once
// without the delay, which is then added for each read.
Run Median(const std::string& path, const SearchRules& rules, std::chrono::microseconds delay, int rounds,
           uint64_t patience) {
  Run first = MeasureOnce(path, rules, std::chrono::microseconds(0));
  if (first.reads > patience) {
    first.seconds += static_cast<double>(first.reads) * std::chrono::duration<double>(delay).count();
    first.estimated = true;
    return first;
  }
  std::vector<Run> runs;
  for (int i = 0; i < rounds; ++i) runs.push_back(MeasureOnce(path, rules, delay));
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  return std::move(runs[runs.size() / 2]);
}

// The same reads, bare: pread at each place, each after the same delay.
double Floor(const std::string& path, const Run& r, std::chrono::microseconds delay, int rounds) {
  std::vector<double> t;
  std::vector<uint8_t> buffer;
  for (const auto& [pos, count] : r.at) buffer.resize(std::max<size_t>(buffer.size(), count));
  for (int i = 0; i < rounds; ++i) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto t0 = Clock::now();
    for (const auto& [pos, count] : r.at) {
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      if (::pread(fd, buffer.data(), count, static_cast<off_t>(pos)) < 0) std::perror("pread");
    }
    t.push_back(Seconds(Clock::now() - t0));
    ::close(fd);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return 0;
}

// The most memory `measure` added to what the process held (VmHWM, its peak reset first).
template <class F>
long PeakKiB(F&& measure) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKiB("VmRSS:");
  measure();
  return StatusKiB("VmHWM:") - before;
}

std::string Size(uint64_t bytes) {
  char text[32];
  if (bytes >= 1000000000) {
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return text;
}

void SearchForWriters(const std::string& path) {
  // The writer search each command makes: the read lease where nobody writes,
  // and the walk through /proc once a writer (here a descriptor of our own)
  // makes the kernel refuse it.
  const int rounds = 15;
  const auto searchMs = [&](bool walk) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int writer = walk ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    std::vector<double> t;
    for (int r = 0; r < rounds; ++r) {
      const auto t0 = Clock::now();
      const WriterSearch found = FindOtherWriters(fd);
      t.push_back(Seconds(Clock::now() - t0));
      if (!found.writers.empty()) std::printf("unexpected writer: %s\n", found.writers[0].name.c_str());
    }
    if (writer >= 0) ::close(writer);
    ::close(fd);
    std::sort(t.begin(), t.end());
    return t[rounds / 2] * 1e3;
  };
  int processes = 0;
  if (auto* proc = ::opendir("/proc")) {
    while (const dirent* e = ::readdir(proc)) processes += e->d_name[0] >= '1' && e->d_name[0] <= '9';
    ::closedir(proc);
  }
  const double leased = searchMs(false), walked = searchMs(true);
  std::printf("writer search (median of %d): read lease %.3f ms; walk through /proc (%d processes) %.3f ms\n", rounds,
              leased, processes, walked);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const double delayMs = argc > 2 ? std::atof(argv[2]) : 1.0;
  const auto delay = std::chrono::microseconds(static_cast<int64_t>(delayMs * 1000));
  const std::string path = folder + "/vantrolisca-bench.mkv";
  const Track vp8{1, "V_VP8", 30, 400}, opus{2, "A_OPUS", 50, 140};
  const Track vp8Live{1, "V_VP8", 30, 8500}, opusLive{2, "A_OPUS", 50, 160};
  const Track h264{1, "V_MPEG4/ISO/AVC", 25, 19500}, aac{2, "A_AAC", 46.875, 400};
  const Track pcm{1, "A_PCM/INT/LIT", 187.5, 32768};  // 1024 samples of 8 channels, 32 bits, 192 kHz
  const Track big{1, "V_MPEG4/ISO/AVC", 25, 45000};
  const std::vector<Kind> kinds = {
      {"GStreamer streamable=true, 6 min VP8+Opus", 360, 1, true, false, {vp8, opus}},
      {"ffmpeg -live 1, 10 min VP8+Opus", 600, 0.128, false, false, {vp8Live, opusLive}},
      {"ffmpeg 8-channel PCM, 60 MB Clusters, 90 s", 90, 9.8, false, false, {pcm}},
      {"66 min, 4,000 Clusters", 4000, 1, false, false, {big}},
      {"ffmpeg H.264, 10 min, finished", 600, 1, false, true, {h264, aac}},
      {"browser-like live, 10 hours", 36000, 1, true, false, {vp8, opus}},
      {"ffmpeg H.264, 10 hours, finished", 36000, 1, false, true, {h264, aac}},
  };
  SearchRules today;
  today.way = SearchRules::Way::Walk;
  std::printf(
      "every read delayed %.1f ms; times are medians; today: the walk from the first Cluster, and the last\n"
      "Clusters' blocks one read per element (over %d reads: run without the delay, which is then added)\n\n",
      delayMs, 30000);
  std::printf("%-44s %9s %9s | %9s %10s %10s | %6s %10s %9s %9s %8s\n", "recording", "size", "Clusters", "today",
              "bytes", "time", "now", "bytes", "time", "floor", "memory");
  bool within = true;
  for (const Kind& k : kinds) {
    const Built b = Build(path, k);
    Run was = Median(path, today, delay, 1, 30000);
    was.at.clear();
    was.at.shrink_to_fit();
    Run now;
    const long kib = PeakKiB([&] { now = Median(path, SearchRules{}, delay, 5, 1u << 30); });
    const double floor = Floor(path, now, delay, 5);
    const bool same = was.ticks == now.ticks && (!k.finished || now.ticks == b.end);
    within = within && same && now.reads <= 64;
    std::printf("%-44s %9s %9llu | %9llu %10s %9.3fs%s | %6llu %10s %8.3fs %8.3fs %6ld MB%s%s\n", k.name,
                Size(b.size).c_str(), static_cast<unsigned long long>(b.clusters),
                static_cast<unsigned long long>(was.reads), Size(was.bytes).c_str(), was.seconds,
                was.estimated ? "*" : " ", static_cast<unsigned long long>(now.reads), Size(now.bytes).c_str(),
                now.seconds, floor, kib / 1024, now.way == ClusterWay::FromEnd ? "" : " (walked)",
                same ? "" : " MEASURED OTHERWISE");
  }
  std::printf("\n* estimated: measured without the delay, the delay added for each read\n");
  std::printf("%s\n", within ? "every recording: the same end as the walk, in at most 64 reads"
                             : "SOME RECORDING WAS MEASURED OTHERWISE OR TOOK MORE THAN 64 READS");
  SearchForWriters(path);
  ::unlink(path.c_str());
  return within ? 0 : 1;
}
