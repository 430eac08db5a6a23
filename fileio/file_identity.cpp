#include "fileio/file_identity.h"

#include <sys/stat.h>

bool ReadFileIdentity(FileRec* rec, FileIdentity* identity) {
  struct stat st {};
  if (FileOpFault(FileOp::Stat, rec->path) != FaultAction::None || rec->handle < 0 || ::fstat(rec->handle, &st) != 0) {
    return false;
  }
  identity->device = static_cast<uint64_t>(st.st_dev);
  identity->inode = static_cast<uint64_t>(st.st_ino);
  identity->size = static_cast<uint64_t>(st.st_size);
  identity->mtime = st.st_mtim;
  return true;
}

IdentityChange CompareIdentity(const FileIdentity& before, const FileIdentity& after) {
  if (before.device != after.device || before.inode != after.inode) return IdentityChange::Replaced;
  if (before.size != after.size) return IdentityChange::Resized;
  if (before.mtime.tv_sec != after.mtime.tv_sec || before.mtime.tv_nsec != after.mtime.tv_nsec) {
    return IdentityChange::Touched;
  }
  return IdentityChange::None;
}
