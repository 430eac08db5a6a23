// Where a video's backups lie, and which of them is the video's own.
//
// A backup lies beside the video as "<video>.Vantrolisca". A fix of a video
// whose backup there belongs to another file (a recording made again under the
// same name) keeps that one and makes "<video>.2.Vantrolisca", then ".3", and
// so on. A video named through a symbolic link has its backups beside the
// file the link leads to, so either name finds them; one an older release made
// beside the link name is still found. A name too long to take the suffix
// (NAME_MAX) puts the backups in the user's state folder,
// "$XDG_STATE_HOME/Vantrolisca/backups/" (by default ~/.local/state), named by
// the SHA-256 of the video's canonical path; the binding inside each tells
// the file apart from any other that had that path. So does a folder that takes
// no new file: a writable video there keeps its backups in the state folder,
// and a video moved since finds them there by its binding.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fileio/filerec.h"
#include "repair/change.h"
#include "repair/info_file.h"

// The most backups one name collects.
constexpr int kMaxBackups = 999;

struct BackupPlaces {
  std::string base;  // the names are base + ".Vantrolisca", base + ".2.Vantrolisca", ...
  bool stateFolder = false;
  // The video's folder takes no new file (read-only to this user, or a
  // read-only mount): its backups go to the state folder too.
  bool folderReadOnly = false;
  std::string folder;  // the state folder's, made before the first backup there
  // Where older releases put a backup of this video: beside the link name, or
  // beside a name too long for the numbered names.
  std::vector<std::string> older;
  std::string usual;  // "<video as named>.Vantrolisca": what the log need not say
};

BackupPlaces PlacesOf(const std::string& videoPath);
// The name of the backup of that index, 0 the first.
std::string BackupName(const BackupPlaces& places, int index);
// Makes the state folder (mode 0700) where the names lie there.
[[nodiscard]] bool MakeBackupFolder(const BackupPlaces& places, int& error);

enum class BackupFind {
  Missing,  // no backup
  Bad,      // a backup that cannot be read as one
  Foreign,  // only backups of other files
  Own,      // the video's own (or an older release's that nothing shows is foreign)
  Unread,   // the video could not be read to tell
};

struct FoundBackup {
  BackupFind status = BackupFind::Missing;
  std::string path;
  InfoRecord record;
  bool bound = false;  // the record knows its file
  int error = 0;
};

// Restore: the backup of the video among its places, or, where none there is
// its own, one in the state folder that its binding shows is (the video moved
// since its fix). The video is open for reading, or nullptr when it could not
// be opened (the first readable backup is given then: the open that follows
// says why).
FoundBackup FindOwnBackup(FileRec* video, const BackupPlaces& places);

// A fix: the backup among the video's places of a rewrite of the Duration at
// `durationPos`, of this video (or of an older release, which knows no
// video); nullopt for none.
std::optional<FoundBackup> BackupOfDuration(FileRec* video, const BackupPlaces& places, uint64_t durationPos,
                                            uint32_t durationLength);

// Why the backups lie in the state folder, as the log says it; nullptr where they do not.
const char* StateFolderReason(const BackupPlaces& places);

struct BackupChoice {
  enum Kind { Keep, Make, Bad, Unread, Full } kind = Make;
  std::string path;                  // the backup kept, or the name to make
  std::vector<std::string> foreign;  // backups of other files, left as they are
  int error = 0;
};

// A fix: the backup of this very change kept, or the name for a new one.
// A record of an older release knows nothing of its file: it is taken as this
// video's where it backs up this change and the video holds either the
// Duration it saved or `durationLikeAFix` (a Duration near the measured time,
// as a fix of an older release wrote it; not a recorder's own, far from it).
BackupChoice ChooseBackup(FileRec* video, const Change& change, const BackupPlaces& places, bool durationLikeAFix);

// How far from the measured time a Duration an older release's fix wrote may
// lie: its rules for the end differ from this release's by a frame's padding
// or less, while a cut recording's own Duration is off by what was cut.
constexpr double kOlderFixSlackSeconds = 0.1;
