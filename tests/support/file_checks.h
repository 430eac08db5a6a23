// Comparing a video with its original, and file times to the nanosecond.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Offsets at which two files of the same size differ.
inline std::vector<uint64_t> DiffOffsets(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint64_t> out;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) out.push_back(i);
  return out;
}

inline timespec MTime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

inline void SetMTime(const std::string& path, timespec t) {
  const timespec times[2] = {{0, UTIME_OMIT}, t};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Dates the file an hour back: no write of now, as a recording at work shows.
inline void AgeFile(const std::string& path) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  SetMTime(path, {now.tv_sec - 3600, now.tv_nsec});
}

inline bool SameTime(timespec a, timespec b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

inline void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Runs fn in a child process as the unprivileged user "nobody" (root ignores
// file modes) and gives its exit code.
inline int AsNobody(const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(250);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// The big-endian float of 4 or 8 bytes at p, as a Duration payload holds it.
inline double DecodeBEFloat(const uint8_t* p, uint32_t length) {
  uint64_t bits = 0;
  for (uint32_t i = 0; i < length; ++i) bits = (bits << 8) | p[i];
  if (length == 4) {
    float f;
    const auto b32 = static_cast<uint32_t>(bits);
    std::memcpy(&f, &b32, 4);
    return f;
  }
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
