// Root started with another user's HOME (`sudo -E vantrolisca`): what the
// window writes in that home is written as the home's owner, as if that user
// had written it, so that no file or folder there is left to root.
#pragma once

#include <optional>

#include <sys/types.h>

#include <QString>

struct FileOwner {
  uid_t uid;
  gid_t gid;
};

// The user a write at `path` is made as, when that is not this process's own
// user: only for root, and only where the path lies in a home ($HOME) or,
// outside it, under a nearest existing folder that belongs to another user.
std::optional<FileOwner> ForeignOwnerOf(const QString& path);

// For as long as it lives, this thread's file accesses are made as `owner`
// (the file system's user and group ids; with them go root's powers over
// files): its new files and folders are that user's, and a folder that user
// cannot write refuses them. Nothing changes for std::nullopt.
class WritingAs {
 public:
  explicit WritingAs(std::optional<FileOwner> owner);
  ~WritingAs();
  WritingAs(const WritingAs&) = delete;
  WritingAs& operator=(const WritingAs&) = delete;
  // False when the switch could not be made; nothing should then be written.
  bool ok() const { return ok_; }

 private:
  bool switched_ = false;
  bool ok_ = true;
  uid_t oldUid_ = 0;
  gid_t oldGid_ = 0;
};
