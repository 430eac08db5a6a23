// The info file's exclusive temporaries, ".Vantrolisca-XXXXXXXX.tmp" beside
// the video (X: a-z or 0-9), and the removal of ones a faulted command left.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace temporary_name {
constexpr char kPrefix[] = ".Vantrolisca-";
constexpr char kSuffix[] = ".tmp";
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomLength = 8;
}  // namespace temporary_name

// A name (no folder) of exactly that form.
bool IsTemporaryName(std::string_view name);

// A command keeps its temporary for as long as it takes to write, flush and
// rename a record of at most 2 MiB: seconds. A day is far beyond that, and
// beyond a clock set back on the way; a time in the future is never stale.
constexpr std::chrono::seconds kStaleAge = std::chrono::hours(24);

struct StaleSweep {
  std::vector<std::string> removed;  // names, in the order removed
  int error = 0;                     // the folder could not be read (errno); nothing removed then
};

// Removes from `folder` (not below it) the files that are one of our
// temporaries left behind: the exact name form, a regular file (never
// followed through a link), owned by the effective user, last changed longer
// than `age` before `now` (content or entry, whichever changed later).
// Nothing else is touched.
StaleSweep RemoveStaleTemporaries(const std::string& folder, std::chrono::seconds age = kStaleAge,
                                  std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
