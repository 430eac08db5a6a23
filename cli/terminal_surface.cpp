#include "cli/terminal_surface.h"

#include <algorithm>
#include <string_view>

namespace {
constexpr int kBarWidth = 30;
}

TerminalSurface::TerminalSurface(std::ostream& err, Options options, Clock now)
    : err_(err), options_(options), now_(std::move(now)) {}

void TerminalSurface::BeginFile(std::string name) {
  name_ = std::move(name);
  fileStart_ = now_();
  lastDraw_.reset();
  barShown_ = false;
  barPercent_ = -1;
}

void TerminalSurface::EndFile() { EraseBar(); }

void TerminalSurface::AppendLog(const std::string& text) {
  if (!options_.log) return;
  EraseBar();
  // Some lines carry their own "\n"; every piece becomes one prefixed line.
  std::string_view rest = text;
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  for (;;) {
    const size_t end = rest.find('\n');
    err_ << "log: " << rest.substr(0, end) << '\n';
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  err_.flush();
}

void TerminalSurface::ShowProgress(int percent) {
  if (!options_.progressBar) return;
  percent = std::clamp(percent, 0, 100);
  const auto t = now_();
  if (t - fileStart_ < kBarDelay) return;
  if (barShown_ && percent == barPercent_) return;
  // Redraws cost terminal output for every element stepped over: throttle them.
  if (lastDraw_ && t - *lastDraw_ < kBarInterval) return;
  const int filled = percent * kBarWidth / 100;
  err_ << "\rmeasuring [" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(kBarWidth - filled), '-') << "] " << percent << "%\x1b[K";
  err_.flush();
  lastDraw_ = t;
  barShown_ = true;
  barPercent_ = percent;
}

void TerminalSurface::ShowWaiting(bool waiting) {
  if (!waiting) return;
  EraseBar();
  err_ << "vantrolisca-cli: " << name_ << ": waiting for another run of Vantrolisca on this file (up to 2 s)\n";
  err_.flush();
}

void TerminalSurface::EraseBar() {
  if (!barShown_) return;
  err_ << "\r\x1b[K";
  err_.flush();
  barShown_ = false;
  barPercent_ = -1;
}
