// The window's operations for a terminal: the options come from the command
// line, log lines and the progress bar go to standard error, and the message
// boxes are kept so that each file's result line can carry them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "measure/window_surface.h"

class TerminalSurface : public WindowSurface {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Options {
    bool checkOnly = false;
    bool keepTime = true;
    bool log = false;          // echo log lines to err
    bool progressBar = false;  // err is a terminal
  };
  // A bar appears only once a file has taken this long, so small files never flash one.
  static constexpr std::chrono::milliseconds kBarDelay{300};
  static constexpr std::chrono::milliseconds kBarInterval{100};

  TerminalSurface(std::ostream& err, Options options, Clock now = std::chrono::steady_clock::now);

  // Each file starts with a clean slate; EndFile takes the bar off the screen.
  void BeginFile(const std::string& path);
  void EndFile();
  const std::vector<std::string>& Messages() const { return messages_; }

  void AppendLog(const std::string& text) override;
  void ClearLog() override {}
  void SetStage(int) override {}
  void ShowProgress(int percent) override;
  void ShowMessage(const std::string& text) override { messages_.push_back(text); }
  void ShowLastTime(const std::string&) override {}
  void ShowPlayTime(const std::string&) override {}
  std::string GetFileName() override { return fileName_; }
  void SetFileName(const std::string& text) override { fileName_ = text; }
  bool NotWriteChecked() override { return options_.checkOnly; }
  bool KeepUpdateChecked() override { return options_.keepTime; }
  void ProcessMessages() override {}

 private:
  void EraseBar();

  std::ostream& err_;
  Options options_;
  Clock now_;
  std::string fileName_;
  std::vector<std::string> messages_;
  std::chrono::steady_clock::time_point fileStart_{};
  std::optional<std::chrono::steady_clock::time_point> lastDraw_;
  bool barShown_ = false;
  int barPercent_ = -1;
};
