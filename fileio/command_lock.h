// One command at a time on a video: an advisory lock (flock) on the video
// itself, held for the whole command. The info file is only touched under it,
// so the lock covers that too. Every copy of the tool (window or command
// line) takes it; other programs are not stopped by it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

enum class LockResult {
  Taken,
  Busy,    // another command held it for the whole wait
  Failed,  // the video could not be opened or locked; `error` says why
};

class CommandLock {
 public:
  // How long a second command waits for the first: a command holds the lock
  // for its measurement and its flushed writes, a fraction of a second on a
  // local disk; two seconds also ride out a slow card's flushes without
  // leaving a user looking at a frozen window.
  static constexpr std::chrono::milliseconds kWait{2000};
  // How often it looks again meanwhile.
  static constexpr std::chrono::milliseconds kPoll{50};

  CommandLock() = default;
  ~CommandLock() { Release(); }
  CommandLock(const CommandLock&) = delete;
  CommandLock& operator=(const CommandLock&) = delete;

  // Opens `path` read-only (so a read-only video locks too) and takes an
  // exclusive lock on it, trying again every kPoll until `wait` has passed.
  // `whileWaiting` runs between tries (the window keeps painting); it may
  // give false to stop waiting, which counts as Busy.
  LockResult Take(const std::string& path, std::chrono::milliseconds wait = kWait,
                  const std::function<bool()>& whileWaiting = {});
  void Release();
  bool Held() const { return fd_ >= 0; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};
