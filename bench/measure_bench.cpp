// Measures one play-time measurement on a large unfinished file: reads per
// element, wall time against a bare loop of pread at the same places, and memory;
// then what the search for another writer adds to every command.
// Usage: measure_bench [folder] [clusters] [blocks-per-cluster]
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fileio/other_writers.h"
#include "port/format.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/null_surface.h"
#include "tests/support/sparse_file.h"

namespace {

struct Layout {
  uint64_t size = 0;
  std::vector<uint64_t> windows;  // every read past the head the measurement should make
  uint64_t segmentChildren = 0;
  uint64_t lastClusterElements = 0;
};

// EBML header, Segment of unknown size, Info, Tracks, then clusters of
// SimpleBlocks whose frame data are holes; cut inside the last block.
Layout Build(const std::string& path, int clusters, int blocks, uint64_t frame) {
  Layout l;
  SparseFile out(path);
  const Bytes ebml = EbmlHeader();
  const Bytes info = Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, 0.0)});
  const Bytes tracks = Element(0x1654AE6B, Bytes(40, 0));
  uint64_t pos = out.Put(0, Cat({ebml, IdBytes(0x18538067), UnknownSize(8)}));
  pos = out.Put(pos, Cat({info, tracks}));
  // Info and Tracks lie in the head, which is read once: their walks read nothing more.
  l.segmentChildren = 2;
  const Bytes blockHead{0x81, 0, 0, 0x80};
  for (int c = 0; c < clusters; ++c) {
    const uint64_t clusterPos = pos;
    const Bytes tc = UInt(0xE7, static_cast<uint64_t>(c) * 1000);
    const uint64_t blockSize = 4 + frame;
    const uint64_t payload = tc.size() + static_cast<uint64_t>(blocks) * (1 + 8 + blockSize);
    pos = out.Put(pos, Cat({IdBytes(0x1F43B675), SizeField(payload, 8), tc}));
    std::vector<uint64_t> elements{pos - tc.size()};
    for (int b = 0; b < blocks; ++b) {
      Bytes head = blockHead;
      head[1] = static_cast<uint8_t>((b * 40) >> 8);
      head[2] = static_cast<uint8_t>(b * 40);
      elements.push_back(pos);
      out.Put(pos, Cat({Bytes{0xA3}, SizeField(blockSize, 8), head}));
      pos += 1 + 8 + blockSize;
    }
    ++l.segmentChildren;
    if (clusterPos >= kHeadLimit) l.windows.push_back(clusterPos);
    // The last Cluster and the one before it: a track's last frame may end there.
    if (c >= clusters - 2) {
      l.windows.insert(l.windows.end(), elements.begin(), elements.end());
      l.lastClusterElements += elements.size();
    }
  }
  l.size = pos - frame / 2;  // the recording stopped inside its last frame
  if (::truncate(path.c_str(), static_cast<off_t>(l.size)) != 0) std::perror("truncate");
  return l;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

long MaxRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const int clusters = argc > 2 ? std::atoi(argv[2]) : 4000;
  const int blocks = argc > 3 ? std::atoi(argv[3]) : 25;
  const std::string path = folder + "/vantrolisca-bench.mkv";
  const uint64_t frame = 48 * 1024;
  const Layout layout = Build(path, clusters, blocks, frame);
  std::printf("file: %.2f GiB, %d Clusters of %d blocks, %llu Segment children\n",
              static_cast<double>(layout.size) / (1ULL << 30), clusters, blocks,
              static_cast<unsigned long long>(layout.segmentChildren));

  NullSurface ui;
  // Standard output is for the figures.
  SetTraceSink(DiscardTrace);
  const int rounds = 15;
  std::vector<double> measured;
  uint64_t reads = 0, bytes = 0;
  long rssGrowth = 0;
  uint32_t last = 0;
  for (int r = 0; r < rounds; ++r) {
    FileRec file;
    if (!OpenFileRec(&file, path, GENERIC_READ)) return 1;
    const FileIoCounters before = gFileIoCounters;
    const long rssBefore = MaxRssKiB();
    const auto t0 = std::chrono::steady_clock::now();
    last = MeasuredTicks(ui, &file);
    measured.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    rssGrowth = std::max(rssGrowth, MaxRssKiB() - rssBefore);
    reads = gFileIoCounters.reads - before.reads;
    bytes = gFileIoCounters.readBytes - before.readBytes;
    if (!CloseFileRec(&file)) return 1;
  }

  SetTraceSink(nullptr);

  // The same reads, bare: the head, then 16 bytes at each place.
  std::vector<double> bare;
  std::vector<uint8_t> head(1048576);
  for (int r = 0; r < rounds; ++r) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto t0 = std::chrono::steady_clock::now();
    ssize_t sink = ::pread(fd, head.data(), head.size(), 0);
    for (uint64_t at : layout.windows) {
      uint8_t w[16];
      sink += ::pread(fd, w, sizeof w, static_cast<off_t>(at));
    }
    bare.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    ::close(fd);
    if (sink < 0) return 1;
  }
  std::sort(measured.begin(), measured.end());
  std::sort(bare.begin(), bare.end());
  const double tm = measured[rounds / 2], tb = bare[rounds / 2];
  const uint64_t expected = 1 + layout.windows.size();
  // The last block is cut: the one before it ends the play time.
  std::printf("result: %u ticks (expected %d)\n", last, (clusters - 1) * 1000 + (blocks - 2) * 40);
  std::printf("reads: %llu (head 1 + the Clusters past it + %llu in the last two Clusters; plan %llu), %llu bytes\n",
              static_cast<unsigned long long>(reads), static_cast<unsigned long long>(layout.lastClusterElements),
              static_cast<unsigned long long>(expected), static_cast<unsigned long long>(bytes));
  std::printf("reads per element past the head: %.3f\n",
              static_cast<double>(reads - 1) / static_cast<double>(layout.windows.size()));
  std::printf("time (median of %d): measurement %.3f ms, bare pread loop %.3f ms, ratio %.2f\n", rounds, tm * 1e3,
              tb * 1e3, tm / tb);
  std::printf("peak memory growth during a measurement: %ld KiB\n", rssGrowth);

  // The writer search each command makes: the read lease where nobody writes,
  // and the walk through /proc once a writer (here a descriptor of our own)
  // makes the kernel refuse it.
  const auto searchMs = [&](bool walk) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int writer = walk ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    std::vector<double> t;
    for (int r = 0; r < rounds; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      const WriterSearch found = FindOtherWriters(fd);
      t.push_back(Seconds(std::chrono::steady_clock::now() - t0));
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
  ::unlink(path.c_str());
  return 0;
}
