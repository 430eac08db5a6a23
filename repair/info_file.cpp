#include "repair/info_file.h"

#include <climits>
#include <cstring>

#include "measure/run_state.h"

bool InfoFileName(const std::string& videoPath, std::string& infoPath) {
  infoPath = videoPath + kInfoExtension;
  const size_t slash = infoPath.rfind('/');
  const size_t nameLength = slash == std::string::npos ? infoPath.size() : infoPath.size() - slash - 1;
  return infoPath.size() < PATH_MAX && nameLength <= NAME_MAX;
}

bool MakeInfoFile(WindowSurface& ui, FileRec* rec, const std::string& path) {
  const RunState& rs = gRunState;
  if (rs.gDurationByteLength > 8) {
    ui.ShowMessage("情報ファイルが作れませんでした");
    return false;
  }
  // Written under a temporary name and renamed when complete, so a crash never
  // leaves a partial backup under the real name.
  const std::string temp = path + ".tmp";
  RemoveFile(temp);  // left by a run that was cut off
  if (CreateNewFileRec(rec, temp) != 0) {
    ui.ShowMessage("情報ファイルが作れませんでした");
    return false;
  }
  uint8_t buffer[32] = {};
  std::memcpy(buffer, kInfoMagic, 11);
  buffer[11] = 1;
  for (int i = 0; i < 8; ++i) buffer[12 + i] = static_cast<uint8_t>(rs.gDurationPos >> (8 * i));
  for (int i = 0; i < 4; ++i) buffer[20 + i] = static_cast<uint8_t>(rs.gDurationByteLength >> (8 * i));
  std::memcpy(buffer + 24, rs.gDurationByte, rs.gDurationByteLength);
  const uint32_t length = 24 + rs.gDurationByteLength;
  bool ok = WriteFileRec(rec, buffer, length) == length;
  ok = FlushFileRec(rec) == 0 && ok;
  ok = CloseFileRec(rec) && ok;
  if (!ok) {
    RemoveFile(temp);
    ui.ShowMessage("情報ファイルへお書き込みができませんでした");
    return false;
  }
  if (RenameNoReplace(temp, path) != 0) {
    RemoveFile(temp);
    ui.ShowMessage("情報ファイルが作れませんでした");
    return false;
  }
  return true;
}

InfoFileStatus ReadInfoFile(const std::string& path, InfoRecord& record) {
  FileRec rec;
  if (OpenFileRec(&rec, path, GENERIC_READ) != 0) return InfoFileStatus::Missing;
  uint8_t buffer[32] = {};
  SeekFileRec(&rec, 0, FILE_BEGIN);
  const uint32_t got = ReadFileRec(&rec, buffer, sizeof buffer);
  CloseFileRec(&rec);
  if (got < 24 || std::memcmp(buffer, kInfoMagic, 11) != 0) return InfoFileStatus::Bad;
  InfoRecord r;
  for (int i = 7; i >= 0; --i) r.DurationPos = (r.DurationPos << 8) | buffer[12 + i];
  for (int i = 3; i >= 0; --i) r.DurationByteLength = (r.DurationByteLength << 8) | buffer[20 + i];
  // A record cut short, or longer than any Duration, is no backup to write back.
  if (r.DurationByteLength > 8 || got < 24 + r.DurationByteLength) return InfoFileStatus::Bad;
  std::memcpy(r.DurationByte, buffer + 24, r.DurationByteLength);
  record = r;
  return InfoFileStatus::Good;
}
