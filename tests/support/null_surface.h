// A WindowSurface that does nothing, for benchmarks that time the scans alone.
#pragma once

#include <string>

#include "port/window_surface.h"

struct NullSurface : WindowSurface {
  void AppendLog(const std::string&) override {}
  void ClearLog() override {}
  void SetStage(int) override {}
  void ShowProgress(int) override {}
  void ShowMessage(const std::string&) override {}
  void ShowLastTime(const std::string&) override {}
  void ShowPlayTime(const std::string&) override {}
  std::string GetFileName() override { return {}; }
  void SetFileName(const std::string&) override {}
  bool NotWriteChecked() override { return false; }
  bool KeepUpdateChecked() override { return false; }
  void ProcessMessages() override {}
};
