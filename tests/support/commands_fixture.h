// What the tests of Run and Restore share: a folder holding copies of the
// fixtures (or files made there) named in the window's box, the fixtures' rows,
// where Info keeps its CRC-32, and what mkvinfo says of a file.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/file_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"

inline const timespec kOldTime{1357603503, 123456789};

inline FixtureRow FixtureOf(const std::string& file) {
  for (const auto& r : LoadFixtureRows())
    if (r.file == file) return r;
  ADD_FAILURE() << "no fixture " << file;
  return {};
}

class Commands : public ::testing::Test {
 protected:
  std::string Copy(const FixtureRow& row) {
    const std::string path = dir.Path(std::filesystem::path(row.file).filename().string());
    CopyFile(row.Path(), path);
    SetMTime(path, kOldTime);
    original = ReadWholeFile(path);
    ui.fileName = path;
    return path;
  }
  // A file made here, named in the box.
  std::string Made(const std::string& name, const Bytes& bytes) {
    const std::string path = dir.Path(name);
    WriteFile(path, bytes);
    ui.fileName = path;
    return path;
  }
  TempDir dir;
  RecordingSurface ui;
  std::vector<uint8_t> original;
};

// Where the Info holding the Duration keeps its CRC-32, and where its data ends,
// read from the original bytes.
struct InfoSpan {
  uint64_t crcPos = 0;
  uint64_t end = 0;
};
inline InfoSpan InfoSpanOf(const std::vector<uint8_t>& file, uint64_t durationPos) {
  for (uint64_t i = durationPos; i-- > 4;) {
    if (file[i - 4] == 0x15 && file[i - 3] == 0x49 && file[i - 2] == 0xA9 && file[i - 1] == 0x66) {
      uint32_t n = 1;
      for (uint8_t m = 0x80; m && !(file[i] & m); m = static_cast<uint8_t>(m >> 1)) ++n;
      uint64_t size = file[i] & (0xFFu >> n);
      for (uint32_t k = 1; k < n; ++k) size = (size << 8) | file[i + k];
      return {i + n + 2, i + n + size};  // the CRC payload sits behind BF 84
    }
  }
  return {};
}

// A shell command's exit status and standard output.
inline std::pair<int, std::string> CommandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  if (pipe == nullptr) return {-1, out};
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// mkvinfo's account of a file and its exit status.
inline std::pair<int, std::string> MkvInfo(const std::string& path) {
  return CommandOutput("mkvinfo --ui-language en_US '" + path + "' 2>&1");
}
