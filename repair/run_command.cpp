#include <cinttypes>
#include <cstring>

#include "fileio/filetime.h"
#include "measure/format.h"
#include "measure/measure.h"
#include "measure/run_state.h"
#include "repair/commands.h"
#include "repair/duration_site.h"
#include "repair/duration_value.h"
#include "repair/info_crc.h"
#include "repair/info_file.h"
#include "repair/makeformat.h"

namespace {

std::string TimeText(double seconds) {
  char text[32] = {};
  if (timeformat(seconds, text) == 0) return text;
  // A negative stored Duration: show it as such rather than no text at all.
  char positive[32] = {};
  timeformat(-seconds, positive);
  return std::string("-") + positive;
}

// The info file must hold the bytes from before the first rewrite. Makes it when
// there is none; an existing one must be a backup of this very Duration.
bool EnsureBackup(WindowSurface& ui, const std::string& infoPath, RunReport& report) {
  const RunState& rs = gRunState;
  if (FileFound(infoPath) != 0) {
    ui.AppendLog("情報ファイルを作ります");
    FileRec work;
    report.backupMade = MakeInfoFile(ui, &work, infoPath);
    return report.backupMade;
  }
  InfoRecord saved;
  if (ReadInfoFile(infoPath, saved) != InfoFileStatus::Good || saved.DurationPos != rs.gDurationPos ||
      saved.DurationByteLength != rs.gDurationByteLength) {
    ui.ShowMessage("情報ファイルの内容に不備があります");
    return false;
  }
  return true;
}

// The Duration must still be what was measured: same file size, same element, same bytes.
bool StillAsMeasured(FileRec* video, uint64_t measuredSize) {
  const RunState& rs = gRunState;
  if (video->size != measuredSize || !IsDurationPayloadAt(video, rs.gDurationPos, rs.gDurationByteLength)) {
    return false;
  }
  uint8_t now[8] = {};
  return ReadFileRecAt(video, rs.gDurationPos, now, rs.gDurationByteLength) == rs.gDurationByteLength &&
         std::memcmp(now, rs.gDurationByte, rs.gDurationByteLength) == 0;
}

}  // namespace

RunReport RunCommand(WindowSurface& ui) {
  RunState& rs = gRunState;
  RunReport report;
  report.fileName = ui.GetFileName();
  const std::string& name = report.fileName;
  if (name.empty()) {
    ui.ShowMessage("ファイル名がありません");
    return report;
  }
  ui.ClearLog();

  FileRec video;
  if (OpenFileRec(&video, name, GENERIC_READ) != 0) {
    ui.ShowMessage("fopen error");
    report.outcome = RunOutcome::OpenFailed;
    return report;
  }
  timespec savedTime{};
  bool timeRead = false;
  if (ui.KeepUpdateChecked()) {
    timeRead = GetFileLastWriteTime(&video, &savedTime);
    if (timeRead) {
      char text[512] = {};
      FileTimeToText(savedTime, text);
      ui.AppendLog("ファイルの更新日時を取得しました");
      ui.AppendLog(text);
    } else {
      ui.AppendLog("getfiletime fail");
    }
  }

  ResetRunState(rs);
  ui.SetStage(-1);
  const uint32_t lastTime = FindLastTime(ui, &video);
  report.lastTime = lastTime;
  const uint64_t measuredSize = video.size;
  if (!rs.gIsMatroska) {
    CloseFileRec(&video);
    report.outcome = RunOutcome::NotMatroska;
    return report;
  }
  if (rs.gTopScanEnd == video.size) {
    CloseFileRec(&video);
    report.outcome = RunOutcome::NoRepairNeeded;
    return report;
  }
  // A read that failed part-way would pass for the end of the file and give
  // an earlier time than the file holds: nothing measured, nothing written.
  if (video.readFailed) {
    CloseFileRec(&video);
    ui.ShowMessage("再生時間を取得できませんでした");
    report.outcome = RunOutcome::NotMeasured;
    return report;
  }
  if (rs.gDurationPos == 0) {
    CloseFileRec(&video);
    ui.ShowMessage("再生時間を取得できませんでした");
    report.outcome = RunOutcome::NoDuration;
    return report;
  }

  report.durationPos = rs.gDurationPos;
  report.durationLength = rs.gDurationByteLength;
  report.timeCodeScale = rs.gTimeCodeScale;
  report.storedSeconds = rs.gDurationPlayTime;
  std::memcpy(report.oldBytes, rs.gDurationByte, 8);
  ui.AppendLog(Format("Duration %" PRIX64, rs.gDurationPos));
  ui.AppendLog(Format("DurationByteLength %d", static_cast<int>(rs.gDurationByteLength)));
  ui.AppendLog(Format("DurationByte %.2X %.2X %.2X %.2X", rs.gDurationByte[0], rs.gDurationByte[1],
                      rs.gDurationByte[2], rs.gDurationByte[3]));
  ui.AppendLog(Format("gDurationPlayTime=%f", rs.gDurationPlayTime));

  report.lastSeconds = TicksToSecondsAtScale(lastTime, rs.gTimeCodeScale);
  report.lastTimeText = TimeText(report.lastSeconds);
  ui.ShowLastTime(report.lastTimeText);
  ui.AppendLog(Format("lgLastTime =%d", static_cast<int>(lastTime)));
  report.playTimeText = TimeText(rs.gDurationPlayTime);
  ui.ShowPlayTime(report.playTimeText);
  ui.ShowProgress(100);

  // Nothing is written that was not measured and computed: no block found, or
  // a Duration that is no float of 4 or 8 bytes.
  const uint32_t length = rs.gDurationByteLength;
  if (lastTime == 0 || (length != 4 && length != 8)) {
    CloseFileRec(&video);
    ui.ShowMessage("再生時間を取得できませんでした");
    report.outcome = RunOutcome::NotMeasured;
    return report;
  }
  NewDurationBytes(lastTime, length, report.newBytes);
  if (ui.NotWriteChecked()) {
    CloseFileRec(&video);
    ui.AppendLog("確認のみ: ファイルは書き換えていません");
    report.outcome = RunOutcome::Checked;
    return report;
  }

  CloseFileRec(&video);
  if (OpenFileRec(&video, name, GENERIC_READ | GENERIC_WRITE) != 0) {
    ui.ShowMessage("fopen for write error");
    report.outcome = RunOutcome::OpenForWriteFailed;
    return report;
  }
  if (!StillAsMeasured(&video, measuredSize)) {
    CloseFileRec(&video);
    ui.ShowMessage("再生時間を取得できませんでした");
    report.outcome = RunOutcome::FileChanged;
    return report;
  }
  // The backup comes first: without it, no byte of the video is changed.
  std::string infoPath;
  if (!InfoFileName(name, infoPath)) {
    CloseFileRec(&video);
    ui.ShowMessage("情報ファイルが作れませんでした");
    report.outcome = RunOutcome::BackupFailed;
    return report;
  }
  if (!EnsureBackup(ui, infoPath, report)) {
    CloseFileRec(&video);
    report.outcome = RunOutcome::BackupFailed;
    return report;
  }

  const InfoCrc crc = FindInfoCrc(&video, rs.gDurationPos);
  // Unread, a CRC-32 would be left stale by the write.
  if (video.readFailed) {
    CloseFileRec(&video);
    ui.ShowMessage("再生時間を取得できませんでした");
    report.outcome = RunOutcome::FileChanged;
    return report;
  }
  SeekFileRec(&video, static_cast<int64_t>(rs.gDurationPos), FILE_BEGIN);
  uint32_t written = 0;
  for (uint32_t i = 0; i < length; ++i) written += WriteFileRec(&video, &report.newBytes[i], 1);
  const bool complete =
      FinishDurationWrite(&video, rs.gDurationPos, rs.gDurationByte, length, written, crc, report.written);
  if (ui.KeepUpdateChecked() && timeRead) SetFileLastWriteTime(&video, savedTime);
  CloseFileRec(&video);
  if (!complete) {
    ui.ShowMessage("失敗したかも");
    report.outcome = RunOutcome::RewriteIncomplete;
    return report;
  }
  ui.ShowMessage("書き換えました");
  report.outcome = RunOutcome::Rewritten;
  return report;
}
