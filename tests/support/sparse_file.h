// Builds large files with holes: only the pieces written take disk space.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

class SparseFile {
 public:
  explicit SparseFile(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)) {}
  ~SparseFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  SparseFile(const SparseFile&) = delete;
  SparseFile& operator=(const SparseFile&) = delete;
  // Writes bytes at `pos` and gives the position behind them.
  uint64_t Put(uint64_t pos, const std::vector<uint8_t>& bytes) {
    if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(pos)) != static_cast<ssize_t>(bytes.size()))
      ok_ = false;
    return pos + bytes.size();
  }
  bool ok() const { return fd_ >= 0 && ok_; }

 private:
  int fd_;
  bool ok_ = true;
};
