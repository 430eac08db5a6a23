// The system's fixed texts: message boxes and fixed log lines, in one place.
#pragma once

namespace text {

// Message boxes.
constexpr char kNoFileName[] = "ファイル名がありません";
constexpr char kNoFile[] = "ファイルがありません";
constexpr char kOpenError[] = "fopen error";
constexpr char kOpenForWriteError[] = "fopen for write error";
constexpr char kNotMatroska[] = "matroskaファイルではありません";
// A file of no bytes at all: nothing to tell a format by.
constexpr char kEmptyFile[] = "ファイルが空です";
// A device, a FIFO or a socket under the name: refused before it is opened.
constexpr char kNotRegularFile[] = "通常のファイルではありません";
constexpr char kNoRepairNeeded[] = "時間情報を書き換える必要はありません";
constexpr char kNoSegment[] = "Segmentがみつかりません";
constexpr char kNotMeasured[] = "再生時間を取得できませんでした";
constexpr char kNothingToMeasure[] = "再生時間を測れる完全なブロックがありません";
constexpr char kRewritten[] = "書き換えました";
// A Duration written where there was none.
constexpr char kAdded[] = "Durationを書き込みました";
constexpr char kMaybeFailed[] = "失敗したかも";
constexpr char kRestored[] = "元に戻しました";
constexpr char kInfoMissing[] = "情報ファイルがありません";
constexpr char kInfoBad[] = "情報ファイルの内容に不備があります";
// The backup found was made from another file (one made again under the same
// name), or from this one before it was cut or changed.
constexpr char kInfoForeign[] = "情報ファイルはこのファイルのものではありません";
constexpr char kInfoNotCreated[] = "情報ファイルが作れませんでした";
constexpr char kInfoNotWritten[] = "情報ファイルへお書き込みができませんでした";
constexpr char kGetTimeFailed[] = "更新日時取得失敗";
constexpr char kSetTimeFailed[] = "更新日時設定失敗";
constexpr char kNoRoom[] = "Durationを書き込む場所がありません";
// A repaired copy under another name, the video left as it was.
constexpr char kCopied[] = "修復したコピーを保存しました";
constexpr char kCopyFailed[] = "修復したコピーを保存できませんでした";
constexpr char kFileChanged[] = "ファイルが変更されたため書き込みませんでした";
// Another process holds the video open for writing (a recorder still at work).
constexpr char kWriterAtWork[] = "他のプロセスが書き込み中のため書き込みませんでした";
constexpr char kWriterAtWorkCheck[] = "他のプロセスが書き込み中です";
// Another run of this tool holds the video for the whole wait.
constexpr char kBusy[] = "別の実行がこのファイルを使用中のため処理しませんでした";
// A check's verdict where a Run would write: the left-alone case says kNoRepairNeeded.
constexpr char kWouldRewrite[] = "時間情報を書き換える必要があります";
constexpr char kWouldAdd[] = "Durationを書き込む必要があります";

// The stored-time label when Info holds no Duration: no time at all.
constexpr char kNoDurationLabel[] = "Durationなし";

// Fixed log lines.
constexpr char kLogTopScan[] = "--- TopElementID 検索 ---";
constexpr char kLogSegmentScan[] = "--- Segment 検索 ---";
constexpr char kLogInfoScan[] = "--- Durationの検索 ---";
constexpr char kLogClusterScan[] = "--- (Simple)Blockの検索開始 ---";
constexpr char kLogResult[] = "--- 結果 ---";
constexpr char kLogTimeRead[] = "ファイルの更新日時を取得しました";
constexpr char kLogTimeReadFailed[] = "getfiletime fail";
constexpr char kLogMakingInfo[] = "情報ファイルを作ります";
constexpr char kLogCheckOnly[] = "確認のみ: ファイルは書き換えていません";
constexpr char kLogNoDuration[] = "Durationがありません";
constexpr char kLogWriter[] = "書き込み中のプロセス";
constexpr char kLogWritersUnknown[] = "書き込み中のプロセスを確認できませんでした";
constexpr char kLogRemoteFileSystem[] = "ネットワークまたはFUSEのファイルシステム";
constexpr char kLogUninspected[] = "調べられないプロセス";
// Where writers cannot be checked, the file itself is watched for a recorder at work.
constexpr char kLogWatching[] = "書き込み中かどうかをファイルの変化で確かめます";
constexpr char kLogRecentWrite[] = "ファイルは直前に更新されています";
constexpr char kLogGrewWatched[] = "確かめている間にファイルの大きさが変わりました";
constexpr char kLogTouchedWatched[] = "確かめている間にファイルの更新日時が変わりました";
constexpr char kLogBusy[] = "別の実行の終わりを待ちましたが終わりませんでした";
constexpr char kLogLockFailed[] = "ファイルをロックできませんでした";
constexpr char kLogStaleRemoved[] = "古い一時ファイルを削除しました";
constexpr char kLogReplaced[] = "測定の後でファイルが置き換えられました";
constexpr char kLogResized[] = "測定の後でファイルの大きさが変わりました";
constexpr char kLogTouched[] = "測定の後でファイルの更新日時が変わりました";
// Where the backup lies when it is not "<video>.Vantrolisca": its path follows.
constexpr char kLogInfoPlace[] = "情報ファイルの場所";
// The name is too long to take the info file's suffix beside the video.
constexpr char kLogInfoLongName[] = "ファイル名が長いため情報ファイルは状態フォルダに置きます";
// The video's folder takes no new file: the backup goes to the state folder.
constexpr char kLogInfoReadOnlyFolder[] = "フォルダに書き込めないため情報ファイルは状態フォルダに置きます";
// A backup of another file under this video's name, left as it is: its path follows.
constexpr char kLogInfoOtherKept[] = "別のファイルの情報ファイルを残しました";
// What an earlier command stopped by a crash left, found with its backup.
constexpr char kLogCrashCrc[] = "前回の書き込みが途中で止まっていました: InfoのCRC-32が合っていません";
constexpr char kLogCrashFinished[] = "途中で止まった書き込みを完了しました";
constexpr char kLogCrashUndone[] = "途中で止まった書き込みを元に戻しました";
constexpr char kLogCrashTime[] = "前回の書き込みの後で更新日時が戻されていません";
constexpr char kLogTimeFromBackup[] = "更新日時を情報ファイルにある修正前の日時に戻しました";
constexpr char kLogMakingCopy[] = "修復したコピーを作ります";
constexpr char kLogCopyCloned[] = "コピーは元のファイルとブロックを共有しています";
// The same words as the box, in the log.
constexpr const char* kLogNoRoom = kNoRoom;

}  // namespace text
