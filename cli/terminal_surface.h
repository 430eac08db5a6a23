// The progress port for a terminal: log lines and the progress bar go to
// standard error; the messages come back in each command's report.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "port/window_surface.h"

class TerminalSurface : public ProgressPort {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Options {
    bool log = false;          // echo log lines to err
    bool progressBar = false;  // err is a terminal
  };
  // A bar appears only once a file has taken this long, so small files never flash one.
  static constexpr std::chrono::milliseconds kBarDelay{300};
  static constexpr std::chrono::milliseconds kBarInterval{100};

  TerminalSurface(std::ostream& err, Options options, Clock now = std::chrono::steady_clock::now);

  // Each file starts with a clean slate; EndFile takes the bar off the screen.
  // `name` is the file as a line shows it, for the note that a command waits.
  void BeginFile(std::string name = {});
  void EndFile();

  void AppendLog(const std::string& text) override;
  void SetStage(int) override {}
  void ShowProgress(int percent) override;
  void ProcessMessages() override {}
  // The wait for another run's lock is said once, so a pause is never a mystery.
  void ShowWaiting(bool waiting) override;

 private:
  void EraseBar();

  std::ostream& err_;
  Options options_;
  Clock now_;
  std::chrono::steady_clock::time_point fileStart_{};
  std::optional<std::chrono::steady_clock::time_point> lastDraw_;
  bool barShown_ = false;
  int barPercent_ = -1;
  std::string name_;
};
