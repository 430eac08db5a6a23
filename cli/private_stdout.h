// The core writes trace lines to the process's standard output (fd 1). The CLI
// keeps the real standard output for its own lines and sends fd 1 to /dev/null.
#pragma once

#include <streambuf>

// Makes sure fds 0 to 2 are open (else a video opened later could become fd 1
// and receive trace lines), moves the real standard output to a private
// descriptor, and points fd 1 at /dev/null. Gives the private descriptor, or -1.
int TakeStandardOutput();

// An output buffer over a file descriptor; writes nothing when fd is -1.
class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd);
  ~FdStreamBuf() override;
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  bool Drain();

  int fd_;
  char buffer_[4096];
};
