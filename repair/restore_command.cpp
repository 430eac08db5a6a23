#include <cstring>

#include "fileio/filetime.h"
#include "repair/commands.h"
#include "repair/duration_site.h"
#include "repair/info_crc.h"
#include "repair/info_file.h"
#include "repair/makeformat.h"

RestoreReport RestoreCommand(WindowSurface& ui) {
  RestoreReport report;
  report.fileName = ui.GetFileName();
  const std::string& name = report.fileName;
  if (name.empty()) {
    ui.ShowMessage("ファイルがありません");
    return report;
  }
  ui.ClearLog();

  std::string infoPath;
  InfoRecord saved;
  const InfoFileStatus status =
      InfoFileName(name, infoPath) ? ReadInfoFile(infoPath, saved) : InfoFileStatus::Missing;
  if (status == InfoFileStatus::Missing) {
    ui.ShowMessage("情報ファイルがありません");
    report.outcome = RestoreOutcome::InfoMissing;
    return report;
  }
  if (status == InfoFileStatus::Bad) {
    ui.ShowMessage("情報ファイルの内容に不備があります");
    report.outcome = RestoreOutcome::InfoBad;
    return report;
  }
  report.durationPos = saved.DurationPos;
  report.durationLength = saved.DurationByteLength;
  std::memcpy(report.bytes, saved.DurationByte, 8);

  FileRec video;
  if (OpenFileRec(&video, name, GENERIC_READ | GENERIC_WRITE) != 0) {
    ui.ShowMessage("fopen for write error");
    report.outcome = RestoreOutcome::OpenForWriteFailed;
    return report;
  }
  // Only where a Duration of the saved length stands: an info file left from a
  // remuxed or replaced video must not be written into it at a random place.
  if (!IsDurationPayloadAt(&video, saved.DurationPos, saved.DurationByteLength)) {
    CloseFileRec(&video);
    ui.ShowMessage("情報ファイルの内容に不備があります");
    report.outcome = RestoreOutcome::InfoBad;
    return report;
  }

  const bool keepTime = ui.KeepUpdateChecked();
  timespec savedTime{};
  if (keepTime) {
    const bool timeRead = GetFileLastWriteTime(&video, &savedTime);
    ui.AppendLog(timeRead ? "1" : "0");
    if (timeRead) {
      char text[512] = {};
      FileTimeToText(savedTime, text);
      ui.AppendLog("ファイルの更新日時を取得しました");
      ui.AppendLog(text);
    } else {
      ui.ShowMessage("更新日時取得失敗");
      savedTime = timespec{};
    }
  }

  const InfoCrc crc = FindInfoCrc(&video, saved.DurationPos);
  // The bytes there now, to put back if the write fails part-way; and a CRC-32
  // that could not be read would be left stale.
  uint8_t before[8] = {};
  const uint32_t length = saved.DurationByteLength;
  bool complete = ReadFileRecAt(&video, saved.DurationPos, before, length) == length && !video.readFailed &&
                  SeekFileRec(&video, static_cast<int64_t>(saved.DurationPos), FILE_BEGIN) == saved.DurationPos;
  if (complete) {
    const uint32_t written = WriteFileRec(&video, saved.DurationByte, length);
    complete = FinishDurationWrite(&video, saved.DurationPos, before, length, written, crc, report.written);
  } else {
    FlushFileRec(&video);
  }
  if (keepTime) {
    const bool timeSet = SetFileLastWriteTime(&video, savedTime);
    ui.AppendLog(timeSet ? "1" : "0");
    if (!timeSet) ui.ShowMessage("更新日時設定失敗");
  }
  CloseFileRec(&video);
  if (!complete) {
    ui.ShowMessage("失敗したかも");
    report.outcome = RestoreOutcome::RestoreIncomplete;
    return report;
  }
  ui.ShowMessage("元に戻しました");
  report.outcome = RestoreOutcome::Restored;
  return report;
}
