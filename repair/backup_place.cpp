#include "repair/backup_place.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "port/texts.h"
#include "repair/binding.h"

namespace {

constexpr int kGap = 3;

std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += {kDigits[p[i] >> 4], kDigits[p[i] & 0xF]};
  return out;
}

std::string PathDigest(const std::string& path) {
  sha256_ctx ctx;
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_init(&ctx);
  sha256_update(&ctx, path.size(), reinterpret_cast<const uint8_t*>(path.data()));
  sha256_digest(&ctx, sizeof digest, digest);
  return Hex(digest, sizeof digest);
}

// The file the name leads to, through every link; where it cannot be
// resolved (no such file yet), the name made absolute.
std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The user's own: a folder of another user's (root run with a user's HOME,
// sudo -E) would get folders and backups it cannot remove.
bool OwnFolder(const char* path) {
  struct stat st {};
  return path != nullptr && path[0] == '/' && (::stat(path, &st) != 0 || st.st_uid == ::geteuid());
}

// Whether new files can be made in the folder: not where this user may not
// write it, or where it lies on a read-only mount. A folder not there is no
// question of rights: the command's own open says why.
bool FolderReadOnly(const std::string& folder) {
  if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return false;
  return errno == EACCES || errno == EROFS || errno == EPERM;
}

std::string StateHome() {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  if (OwnFolder(state) && OwnFolder(home)) return state;
  if (!OwnFolder(home)) {
    const passwd* pw = ::getpwuid(::geteuid());
    home = pw != nullptr ? pw->pw_dir : "/";
  }
  return std::string(home) + "/.local/state";
}

// Whether every numbered name fits beside the video.
bool NumberedNamesFit(const std::string& base) {
  std::string ignored;
  return InfoFileName(base + "." + std::to_string(kMaxBackups), ignored);
}

void AddOlder(BackupPlaces& places, const std::string& name) {
  if (name != BackupName(places, 0)) places.older.push_back(name);
}

// The numbered names of `base` that are there. Numbers are taken in order; a
// gap of a few, backups removed by hand, is stepped over.
void NumberedThere(const std::string& base, std::vector<std::string>& out) {
  BackupPlaces places;
  places.base = base;
  for (int i = 0, missing = 0; i < kMaxBackups && missing <= kGap; ++i) {
    std::string name = BackupName(places, i);
    missing = FileFound(name) ? 0 : missing + 1;
    if (missing == 0) out.push_back(std::move(name));
  }
}

// The existing backups, in the order they are looked at: the numbered
// names, then the older places.
std::vector<std::string> Existing(const BackupPlaces& places) {
  std::vector<std::string> out;
  NumberedThere(places.base, out);
  for (const std::string& name : places.older)
    if (FileFound(name) && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  return out;
}

// Backups in the state folder that none of `places` names: where a moved
// video's may lie.
std::vector<std::string> OthersInStateFolder(const BackupPlaces& places, const std::vector<std::string>& looked) {
  std::vector<std::string> out;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(places.folder, error)) {
    const std::string path = entry.path().string();
    if (!path.ends_with(kInfoExtension) || !entry.is_regular_file(error)) continue;
    if (std::find(looked.begin(), looked.end(), path) == looked.end()) out.push_back(path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The video holds the Duration bytes the record saved: it is as it was
// before the fix. An addition's record is this file's as it always was: its
// region is compared byte for byte (BacksUp, and Restore again), and a later
// rewrite of the Duration it added is measured from a file that went on.
bool HoldsSavedBytes(const InfoRecord& record, const Change& change) {
  if (record.Version == info_layout::kVersionRegion) return true;
  if (change.kind != ChangeKind::Rewrite || change.durationLength != record.DurationByteLength ||
      change.durationPos < change.regionPos ||
      change.durationPos - change.regionPos + change.durationLength > change.oldBytes.size())
    return false;
  const auto at = change.oldBytes.begin() + static_cast<std::ptrdiff_t>(change.durationPos - change.regionPos);
  return std::equal(at, at + static_cast<std::ptrdiff_t>(change.durationLength), record.DurationByte);
}

}  // namespace

BackupPlaces PlacesOf(const std::string& videoPath) {
  BackupPlaces places;
  (void)InfoFileName(videoPath, places.usual);
  const std::string canonical = Canonical(videoPath);
  // A link's backups lie beside its target, so that either name finds them.
  places.base = IsLink(videoPath) ? canonical : videoPath;
  std::string beside;
  const bool fits = InfoFileName(places.base, beside);
  places.folder = StateHome() + "/Vantrolisca/backups";
  const std::string inState = places.folder + "/" + PathDigest(canonical);
  const bool longName = !NumberedNamesFit(places.base);
  places.folderReadOnly = !longName && FolderReadOnly(std::filesystem::path(places.base).parent_path().string());
  if (longName || places.folderReadOnly) {
    // Those made beside it before (a folder writable then) are still its own.
    std::vector<std::string> there;
    if (places.folderReadOnly) NumberedThere(places.base, there);
    if (fits && there.empty()) there.push_back(beside);
    places.stateFolder = true;
    places.base = inState;
    for (const std::string& name : there) AddOlder(places, name);
  } else {
    // One a fix put there while the folder took no new file.
    AddOlder(places, inState + kInfoExtension);
  }
  std::string atLink;
  if (places.base != videoPath && InfoFileName(videoPath, atLink)) AddOlder(places, atLink);
  return places;
}

std::string BackupName(const BackupPlaces& places, int index) {
  if (index == 0) return places.base + kInfoExtension;
  return places.base + "." + std::to_string(index + 1) + kInfoExtension;
}

bool MakeBackupFolder(const BackupPlaces& places, int& error) {
  if (!places.stateFolder) return true;
  // Each missing folder on the way, the user's alone.
  const std::string& folder = places.folder;
  for (size_t slash = folder.find('/', 1); slash != std::string::npos || !folder.empty();
       slash = folder.find('/', slash + 1)) {
    const std::string path = folder.substr(0, slash);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      error = errno;
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(places.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = errno != 0 ? errno : ENOTDIR;
    return false;
  }
  return true;
}

namespace {

// The first backup among `paths` whose binding shows it is the video's.
std::optional<FoundBackup> BoundBackupAmong(FileRec* video, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    FoundBackup own;
    int error = 0;
    if (ReadInfoFile(path, own.record) != InfoFileStatus::Good ||
        MatchBinding(video, own.record, error) != BindingState::Own)
      continue;
    own.status = BackupFind::Own;
    own.path = path;
    own.bound = true;
    return own;
  }
  return std::nullopt;
}

}  // namespace

FoundBackup FindOwnBackup(FileRec* video, const BackupPlaces& places) {
  const std::vector<std::string> existing = Existing(places);
  FoundBackup older, foreign, bad;
  const auto first = [](FoundBackup& f, BackupFind status, const std::string& path) {
    if (!f.path.empty()) return false;
    f.status = status;
    f.path = path;
    return true;
  };
  for (const std::string& path : existing) {
    InfoRecord record;
    if (ReadInfoFile(path, record) != InfoFileStatus::Good) {
      first(bad, BackupFind::Bad, path);
      continue;
    }
    int error = 0;
    const bool bound = FieldOf(record, binding_layout::kTag) != nullptr;
    const BindingState state = video != nullptr ? MatchBinding(video, record, error)
                               : bound          ? BindingState::Own
                                                : BindingState::Unbound;
    FoundBackup own;
    switch (state) {
      case BindingState::Own:
        own.status = BackupFind::Own;
        own.path = path;
        own.record = std::move(record);
        own.bound = true;
        return own;
      case BindingState::Unbound:
        if (first(older, BackupFind::Own, path)) older.record = std::move(record);
        break;
      case BindingState::Foreign:
        first(foreign, BackupFind::Foreign, path);
        break;
      case BindingState::Bad:
        first(bad, BackupFind::Bad, path);
        break;
      case BindingState::Unread:
        own.status = BackupFind::Unread;
        own.path = path;
        own.error = error;
        return own;
    }
  }
  // An older release's backup restores as it did, unless it plainly is not
  // this file's (checked where the change must still stand).
  if (!older.path.empty()) return older;
  // The video moved since its fix put the backup in the state folder.
  if (video != nullptr) {
    if (std::optional<FoundBackup> moved = BoundBackupAmong(video, OthersInStateFolder(places, existing)))
      return *moved;
  }
  for (const FoundBackup* f : {&foreign, &bad})
    if (!f->path.empty()) return *f;
  return {};
}

std::optional<FoundBackup> BackupOfDuration(FileRec* video, const BackupPlaces& places, uint64_t durationPos,
                                            uint32_t durationLength) {
  std::optional<FoundBackup> older;
  for (const std::string& path : Existing(places)) {
    FoundBackup found;
    int error = 0;
    if (ReadInfoFile(path, found.record) != InfoFileStatus::Good ||
        !BacksUpDurationAt(found.record, durationPos, durationLength))
      continue;
    found.path = path;
    found.status = BackupFind::Own;
    switch (MatchBinding(video, found.record, error)) {
      case BindingState::Own:
        found.bound = true;
        return found;
      case BindingState::Unbound:
        if (!older) older = std::move(found);
        break;
      default:
        break;
    }
  }
  return older;
}

const char* StateFolderReason(const BackupPlaces& places) {
  if (!places.stateFolder) return nullptr;
  return places.folderReadOnly ? text::kLogInfoReadOnlyFolder : text::kLogInfoLongName;
}

BackupChoice ChooseBackup(FileRec* video, const Change& change, const BackupPlaces& places, bool durationLikeAFix) {
  BackupChoice choice;
  const auto end = [&choice](BackupChoice::Kind kind, const std::string& path, int error = 0) {
    choice.kind = kind;
    choice.path = path;
    choice.error = error;
    return choice;
  };
  for (const std::string& path : Existing(places)) {
    InfoRecord record;
    // Not readable as a backup: perhaps this file's, of a later release; never replaced.
    if (ReadInfoFile(path, record) != InfoFileStatus::Good) return end(BackupChoice::Bad, path);
    int error = 0;
    switch (MatchBinding(video, record, error)) {
      case BindingState::Own:
        // This file's: it must hold the bytes from before this very change.
        return end(BacksUp(record, change) ? BackupChoice::Keep : BackupChoice::Bad, path);
      case BindingState::Unbound:
        // An older release's, of this change: kept as it always was, unless
        // the Duration there is neither the one it saved nor like one a fix wrote.
        if (BacksUp(record, change) && (durationLikeAFix || HoldsSavedBytes(record, change)))
          return end(BackupChoice::Keep, path);
        choice.foreign.push_back(path);
        break;
      case BindingState::Foreign:
        choice.foreign.push_back(path);
        break;
      case BindingState::Bad:
        return end(BackupChoice::Bad, path);
      case BindingState::Unread:
        return end(BackupChoice::Unread, path, error);
    }
  }
  for (int i = 0; i < kMaxBackups; ++i) {
    const std::string name = BackupName(places, i);
    if (!FileFound(name)) return end(BackupChoice::Make, name);
  }
  return end(BackupChoice::Full, "");
}
