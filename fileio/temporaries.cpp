#include "fileio/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

bool IsTemporaryName(std::string_view name) {
  using namespace temporary_name;
  const std::string_view prefix = kPrefix, suffix = kSuffix, letters = kLetters;
  if (name.size() != prefix.size() + kRandomLength + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return false;
  }
  const std::string_view random = name.substr(prefix.size(), kRandomLength);
  return std::all_of(random.begin(), random.end(), [&](char c) { return letters.find(c) != std::string_view::npos; });
}

StaleSweep RemoveStaleTemporaries(const std::string& folder, std::chrono::seconds age,
                                  std::chrono::system_clock::time_point at) {
  StaleSweep sweep;
  const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = dirFd < 0 ? nullptr : ::fdopendir(dirFd);
  if (!dir) {
    sweep.error = errno;
    if (dirFd >= 0) ::close(dirFd);
    return sweep;
  }
  const time_t now = std::chrono::system_clock::to_time_t(at);
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(dir)) {
    if (!IsTemporaryName(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The later of the content's and the entry's last change: a file whose
    // time was set back is judged by when it really changed.
    const time_t changed = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    if (!S_ISREG(st.st_mode) || st.st_uid != me || changed > now || now - changed <= age.count()) continue;
    if (::unlinkat(dirFd, e->d_name, 0) == 0) sweep.removed.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::sort(sweep.removed.begin(), sweep.removed.end());
  return sweep;
}
