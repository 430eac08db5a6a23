// Stand-in for repair/assess.h until it lands in main: the same three entry points.
#pragma once

#include <cstdint>
#include <string>

#include "ebml/walk.h"
#include "repair/commands.h"

RunReport AssessRecording(ByteSource& source, uint64_t size, ProgressPort& progress);
std::string RunReportJson(const std::string& path, const char* command, const RunReport& report);
bool ChangeStands(ByteSource& source, uint64_t size, const Change& change);
