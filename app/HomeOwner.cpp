#include "app/HomeOwner.h"

#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

std::optional<FileOwner> OwnerOf(const QString& folder) {
  struct stat st {};
  if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || st.st_uid == 0) return std::nullopt;
  // The user's own group, as their own launch would give new files.
  const passwd* user = ::getpwuid(st.st_uid);
  return FileOwner{st.st_uid, user ? user->pw_gid : st.st_gid};
}

}  // namespace

std::optional<FileOwner> ForeignOwnerOf(const QString& path) {
  if (::geteuid() != 0) return std::nullopt;
  const QString file = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
  // The home's owner, not the nearest folder's: a folder that an earlier root
  // launch left there must not make root the writer again.
  const QString home = QDir::cleanPath(QString::fromLocal8Bit(qgetenv("HOME")));
  if (QDir::isAbsolutePath(home) && home != QLatin1String("/") && file.startsWith(home + QLatin1Char('/')))
    return OwnerOf(home);
  QString folder = file;
  while (folder.contains(QLatin1Char('/')) && folder != QLatin1String("/")) {
    folder = QFileInfo(folder).path();
    if (QFileInfo::exists(folder)) return OwnerOf(folder);
  }
  return std::nullopt;
}

WritingAs::WritingAs(std::optional<FileOwner> owner) {
  if (!owner) return;
  switched_ = true;
  // The group first: once the user is no longer root, the group may still be
  // changed (that takes CAP_SETGID, which stays), but the order keeps it plain.
  oldGid_ = static_cast<gid_t>(::setfsgid(owner->gid));
  oldUid_ = static_cast<uid_t>(::setfsuid(owner->uid));
  // Both calls give the old id whether or not they worked; asking again tells.
  ok_ = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == owner->uid &&
        static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == owner->gid;
}

WritingAs::~WritingAs() {
  if (!switched_) return;
  ::setfsuid(oldUid_);
  ::setfsgid(oldGid_);
}
