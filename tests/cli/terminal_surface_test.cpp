// The terminal surface: log lines and the throttled progress bar, on a fake clock.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/terminal_surface.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

class Surface : public ::testing::Test {
 protected:
  TerminalSurface Make(bool log, bool bar) {
    TerminalSurface::Options o;
    o.log = log;
    o.progressBar = bar;
    return TerminalSurface(err, o, [this] { return now; });
  }
  // What was written since the last call.
  std::string Taken() {
    std::string s = err.str();
    err.str("");
    return s;
  }
  std::ostringstream err;
  TimePoint now{};
};

const std::string kErase = "\r\x1b[K";
std::string Bar(int percent) {
  const auto filled = static_cast<size_t>(percent * 30 / 100);
  return "\rmeasuring [" + std::string(filled, '#') + std::string(30 - filled, '-') + "] " + std::to_string(percent) +
         "%\x1b[K";
}

TEST_F(Surface, BarOnlyAfterADelayThrottledAndErasedAtTheEnd) {
  auto ui = Make(false, true);
  ui.BeginFile();
  ui.ShowProgress(10);
  now += 299ms;
  ui.ShowProgress(15);
  EXPECT_EQ(Taken(), "");  // a quick file shows no bar
  now += 1ms;
  ui.ShowProgress(20);
  EXPECT_EQ(Taken(), Bar(20));
  now += 50ms;
  ui.ShowProgress(30);
  EXPECT_EQ(Taken(), "");  // too soon after the last draw
  now += 50ms;
  ui.ShowProgress(30);
  EXPECT_EQ(Taken(), Bar(30));
  now += 500ms;
  ui.ShowProgress(30);
  EXPECT_EQ(Taken(), "");  // nothing changed
  ui.ShowProgress(250);
  EXPECT_EQ(Taken(), Bar(100));
  now += 200ms;
  ui.ShowProgress(-5);
  EXPECT_EQ(Taken(), Bar(0));
  ui.EndFile();
  EXPECT_EQ(Taken(), kErase);
  ui.EndFile();
  EXPECT_EQ(Taken(), "");

  // The delay starts again with each file.
  ui.BeginFile();
  now += 100ms;
  ui.ShowProgress(50);
  EXPECT_EQ(Taken(), "");
}

TEST_F(Surface, NoBarWhenNotATerminal) {
  auto ui = Make(false, false);
  ui.BeginFile();
  now += 10s;
  ui.ShowProgress(50);
  ui.EndFile();
  EXPECT_EQ(Taken(), "");
}

TEST_F(Surface, LogLinesArePrefixedAndTakeTheBarAway) {
  auto quiet = Make(false, false);
  quiet.AppendLog("not shown");
  EXPECT_EQ(Taken(), "");

  auto ui = Make(true, true);
  ui.BeginFile();
  now += 1s;
  ui.ShowProgress(40);
  Taken();
  ui.AppendLog("Cluster Timecode 2002\n");
  EXPECT_EQ(Taken(), kErase + "log: Cluster Timecode 2002\n");
  ui.AppendLog("one\ntwo");
  ui.AppendLog("");
  EXPECT_EQ(Taken(), "log: one\nlog: two\nlog: \n");
  ui.ShowProgress(40);
  EXPECT_EQ(Taken(), "");  // still throttled
  now += 100ms;
  ui.ShowProgress(40);  // redrawn, although the percent is the same
  EXPECT_EQ(Taken(), Bar(40));
}

// The wait for another run's lock is said once, with the file, the bar taken
// away first; its end says nothing more.
TEST_F(Surface, TheWaitForAnotherRunIsSaid) {
  auto ui = Make(false, true);
  ui.BeginFile("a.mkv");
  now += 1s;
  ui.ShowProgress(40);
  Taken();
  ui.ShowWaiting(true);
  EXPECT_EQ(Taken(),
            kErase + "vantrolisca-cli: a.mkv: waiting for another run of Vantrolisca on this file (up to 2 s)\n");
  ui.ShowWaiting(false);
  EXPECT_EQ(Taken(), "");
}

}  // namespace
