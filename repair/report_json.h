// One file's account as every front end prints it: the detail line of its
// outcome and the --json object, from the reports.
#pragma once

#include <string>
#include <vector>

#include "repair/commands.h"

// What a file's line says: the outcome's name, whether it ended well, the
// detail, the messages the window would show, and the report behind them.
struct ReportEntry {
  std::string path;
  std::string outcome;
  bool ok = false;
  std::string detail;
  std::vector<std::string> messages;
  const RunReport* run = nullptr;
  const RestoreReport* restore = nullptr;
};

// The outcome's account with what only the report knows (a check, which
// never writes, leaves out that nothing was written).
std::string RunDetail(const RunReport& report, bool checkOnly);
std::string RestoreDetail(const RestoreReport& report);

// The --json object of `command` ("check", "fix", "restore") for one file.
std::string ReportJson(const char* command, const ReportEntry& entry);
// The same for a Run's report of the file at `path`.
std::string RunReportJson(const std::string& path, const char* command, const RunReport& report);
