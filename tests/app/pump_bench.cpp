// What the event pump costs during a measurement: builds an unfinished file of
// many small Clusters, then times the scans with no window at all, with the
// window's pump, and with a pump on every call.
//
//   app_pump_bench [CLUSTERS] [FRAME_BYTES] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/Unit1.h"
#include "app_test_support.h"
#include "fileio/filerec.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/null_surface.h"

namespace {

using Clock = std::chrono::steady_clock;

// The result is a double, so the fractions of a millisecond survive into the percentages computed
// from it.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The window with the pump it had before throttling: every call handles events.
class EveryCallForm : public TForm1 {
 public:
  using TForm1::TForm1;
  // Handles the waiting events directly and does not go through the base version, so the figures
  // from Pumping() are read for plain TForm1 windows only.
  void ProcessMessages() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
};

// The parts are built in memory first because the size field ahead of them needs their total. The
// first argument of Cluster grows by 40 each time and its two blocks sit at 0 and 20, which gives
// the even run 0, 20, 40, 60 and so on.
std::string BuildFile(const QTemporaryDir& dir, int clusters, size_t frame) {
  const std::string path = dir.filePath(QStringLiteral("many_clusters.mkv")).toStdString();
  const Bytes body = Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, 0.0)});
  std::vector<Bytes> parts;
  uint64_t size = body.size();
  for (int i = 0; i < clusters; ++i) {
    parts.push_back(Cluster(static_cast<uint32_t>(i) * 40, {SimpleBlock(0, frame), SimpleBlock(20, frame)}));
    size += parts.back().size();
  }
  // The Segment claims more than the file holds, as an interrupted recording does.
  std::ofstream out(path, std::ios::binary);
  // size already counts body and all the Clusters, so the claim is exactly 4,096 bytes more than
  // what follows the size field.
  const Bytes head = Cat({EbmlHeader(), IdBytes(0x18538067), SizeField(size + 4096, 8), body});
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  for (const auto& p : parts)
    out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
  return path;
}

// Opening and closing stay outside the clock; only MeasuredTicks is timed. Returns -1 when the
// file cannot be opened or closed.
double Measure(WindowSurface& ui, const std::string& path) {
  FileRec file;
  if (!OpenFileRec(&file, path, GENERIC_READ)) return -1;
  const auto start = Clock::now();
  MeasuredTicks(ui, &file);
  const double ms = Ms(Clock::now() - start);
  if (!CloseFileRec(&file)) return -1;
  return ms;
}

// Takes a copy because it sorts. The list must not be empty. Five values give the third; an even
// count gives the upper of the two middle ones, so four values also give the third.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const int clusters = argc > 1 ? std::atoi(argv[1]) : 50000;
  const size_t frame = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 200;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  QTemporaryDir dir;
  const std::string path = BuildFile(dir, clusters, frame);
  std::printf("platform %s, %d clusters, %lld bytes, median of %d rounds, page cache warm\n",
              qPrintable(QGuiApplication::platformName()), clusters,
              static_cast<long long>(QFileInfo(QString::fromStdString(path)).size()), rounds);

  // This first pass is thrown away: it brings the file into the page cache, so that the first
  // timed round is not slower than the later ones.
  NullSurface none;
  Measure(none, path);
  std::vector<double> bare, windowed, every, pumpShare;
  long calls = 0, pumps = 0;
  // The three variants take turns within a round, so a slow drift of the machine touches them all
  // alike.
  for (int r = 0; r < rounds; ++r) {
    bare.push_back(Measure(none, path));
    {
      // The window is new in each round, and its first events are handled before the clock starts,
      // so showing it is not counted as a cost of the scan.
      TForm1 form(dir.filePath(QStringLiteral("vantrolisca")));
      form.show();
      QCoreApplication::processEvents();
      const double total = Measure(form, path);
      windowed.push_back(total);
      pumpShare.push_back(100.0 * Ms(form.Pumping().inPumps) / total);
      // Overwritten in every round: the printed counts are those of the last one, while the times
      // are medians.
      calls = form.Pumping().calls;
      pumps = form.Pumping().pumps;
    }
    {
      EveryCallForm form(dir.filePath(QStringLiteral("vantrolisca")));
      form.show();
      QCoreApplication::processEvents();
      every.push_back(Measure(form, path));
    }
  }
  // The scan without a window is the base of both percentages: 200 ms bare against 250 ms with a
  // window prints +25.0%.
  const double b = Median(bare), w = Median(windowed), e = Median(every);
  std::printf("scans, no window:          %8.1f ms\n", b);
  std::printf(
      "scans, window's pump:      %8.1f ms (+%.1f%%); inside event handling %.1f%% of it; "
      "%ld calls, %ld handled events\n",
      w, 100.0 * (w - b) / b, Median(pumpShare), calls, pumps);
  std::printf("scans, pump on every call: %8.1f ms (+%.1f%%)\n", e, 100.0 * (e - b) / b);

  // The whole Run through the button, check only, so the file stays as it is.
  BoxAnswerer boxes;
  TForm1 form(dir.filePath(QStringLiteral("vantrolisca")));
  form.show();
  QCoreApplication::processEvents();
  form.CBNotWrite->setChecked(true);
  form.EdtFileName->setText(QString::fromStdString(path));
  const auto start = Clock::now();
  // The clock covers everything the button's handler does before click() returns, not just the
  // scans timed above.
  form.Button2->click();
  const double total = Ms(Clock::now() - start);
  std::printf("Run button (check only):   %8.1f ms, inside event handling %.1f ms (%.1f%%), %ld handled\n", total,
              Ms(form.Pumping().inPumps), 100.0 * Ms(form.Pumping().inPumps) / total, form.Pumping().pumps);
  for (const auto& box : boxes.boxes) std::printf("box: %s\n", qPrintable(box.text));
  return 0;
}
