#include "app/WindowTexts.h"

#include <algorithm>

#include <QCoreApplication>

#include "port/texts.h"

namespace {

const char kContext[] = "texts";

// Kept in step with port/texts.h and the Japanese words of the core's log
// lines (tests/app/translation_test.cpp checks both ways).
const char* const kTexts[] = {
    QT_TRANSLATE_NOOP("texts", "ファイル名がありません"),
    QT_TRANSLATE_NOOP("texts", "ファイルがありません"),
    QT_TRANSLATE_NOOP("texts", "通常のファイルではありません"),
    QT_TRANSLATE_NOOP("texts", "fopen error"),
    QT_TRANSLATE_NOOP("texts", "fopen for write error"),
    QT_TRANSLATE_NOOP("texts", "matroskaファイルではありません"),
    QT_TRANSLATE_NOOP("texts", "ファイルが空です"),
    QT_TRANSLATE_NOOP("texts", "時間情報を書き換える必要はありません"),
    QT_TRANSLATE_NOOP("texts", "Segmentがみつかりません"),
    QT_TRANSLATE_NOOP("texts", "再生時間を取得できませんでした"),
    QT_TRANSLATE_NOOP("texts", "再生時間を測れる完全なブロックがありません"),
    QT_TRANSLATE_NOOP("texts", "書き換えました"),
    QT_TRANSLATE_NOOP("texts", "Durationを書き込みました"),
    QT_TRANSLATE_NOOP("texts", "失敗したかも"),
    QT_TRANSLATE_NOOP("texts", "元に戻しました"),
    QT_TRANSLATE_NOOP("texts", "情報ファイルがありません"),
    QT_TRANSLATE_NOOP("texts", "情報ファイルの内容に不備があります"),
    QT_TRANSLATE_NOOP("texts", "情報ファイルはこのファイルのものではありません"),
    QT_TRANSLATE_NOOP("texts", "情報ファイルが作れませんでした"),
    QT_TRANSLATE_NOOP("texts", "情報ファイルへお書き込みができませんでした"),
    QT_TRANSLATE_NOOP("texts", "更新日時取得失敗"),
    QT_TRANSLATE_NOOP("texts", "更新日時設定失敗"),
    QT_TRANSLATE_NOOP("texts", "Durationを書き込む場所がありません"),
    QT_TRANSLATE_NOOP("texts", "修復したコピーを保存しました"),
    QT_TRANSLATE_NOOP("texts", "修復したコピーを保存できませんでした"),
    QT_TRANSLATE_NOOP("texts", "ファイルが変更されたため書き込みませんでした"),
    QT_TRANSLATE_NOOP("texts", "他のプロセスが書き込み中のため書き込みませんでした"),
    QT_TRANSLATE_NOOP("texts", "他のプロセスが書き込み中です"),
    QT_TRANSLATE_NOOP("texts", "別の実行がこのファイルを使用中のため処理しませんでした"),
    QT_TRANSLATE_NOOP("texts", "時間情報を書き換える必要があります"),
    QT_TRANSLATE_NOOP("texts", "Durationを書き込む必要があります"),
    QT_TRANSLATE_NOOP("texts", "Durationなし"),
    QT_TRANSLATE_NOOP("texts", "--- TopElementID 検索 ---"),
    QT_TRANSLATE_NOOP("texts", "--- Segment 検索 ---"),
    QT_TRANSLATE_NOOP("texts", "--- Durationの検索 ---"),
    QT_TRANSLATE_NOOP("texts", "--- (Simple)Blockの検索開始 ---"),
    QT_TRANSLATE_NOOP("texts", "--- 結果 ---"),
    QT_TRANSLATE_NOOP("texts", "ファイルの更新日時を取得しました"),
    QT_TRANSLATE_NOOP("texts", "getfiletime fail"),
    QT_TRANSLATE_NOOP("texts", "情報ファイルを作ります"),
    QT_TRANSLATE_NOOP("texts", "確認のみ: ファイルは書き換えていません"),
    QT_TRANSLATE_NOOP("texts", "Durationがありません"),
    QT_TRANSLATE_NOOP("texts", "書き込み中のプロセス"),
    QT_TRANSLATE_NOOP("texts", "書き込み中のプロセスを確認できませんでした"),
    QT_TRANSLATE_NOOP("texts", "ネットワークまたはFUSEのファイルシステム"),
    QT_TRANSLATE_NOOP("texts", "調べられないプロセス"),
    QT_TRANSLATE_NOOP("texts", "書き込み中かどうかをファイルの変化で確かめます"),
    QT_TRANSLATE_NOOP("texts", "ファイルは直前に更新されています"),
    QT_TRANSLATE_NOOP("texts", "確かめている間にファイルの大きさが変わりました"),
    QT_TRANSLATE_NOOP("texts", "確かめている間にファイルの更新日時が変わりました"),
    QT_TRANSLATE_NOOP("texts", "別の実行の終わりを待ちましたが終わりませんでした"),
    QT_TRANSLATE_NOOP("texts", "ファイルをロックできませんでした"),
    QT_TRANSLATE_NOOP("texts", "古い一時ファイルを削除しました"),
    QT_TRANSLATE_NOOP("texts", "測定の後でファイルが置き換えられました"),
    QT_TRANSLATE_NOOP("texts", "測定の後でファイルの大きさが変わりました"),
    QT_TRANSLATE_NOOP("texts", "測定の後でファイルの更新日時が変わりました"),
    QT_TRANSLATE_NOOP("texts", "情報ファイルの場所"),
    QT_TRANSLATE_NOOP("texts", "ファイル名が長いため情報ファイルは状態フォルダに置きます"),
    QT_TRANSLATE_NOOP("texts", "フォルダに書き込めないため情報ファイルは状態フォルダに置きます"),
    QT_TRANSLATE_NOOP("texts", "別のファイルの情報ファイルを残しました"),
    QT_TRANSLATE_NOOP("texts", "前回の書き込みが途中で止まっていました: InfoのCRC-32が合っていません"),
    QT_TRANSLATE_NOOP("texts", "途中で止まった書き込みを完了しました"),
    QT_TRANSLATE_NOOP("texts", "途中で止まった書き込みを元に戻しました"),
    QT_TRANSLATE_NOOP("texts", "前回の書き込みの後で更新日時が戻されていません"),
    QT_TRANSLATE_NOOP("texts", "更新日時を情報ファイルにある修正前の日時に戻しました"),
    QT_TRANSLATE_NOOP("texts", "修復したコピーを作ります"),
    QT_TRANSLATE_NOOP("texts", "コピーは元のファイルとブロックを共有しています"),
    // Words that begin a log line, values after them.
    QT_TRANSLATE_NOOP("texts", "不明なエレメント"),
    QT_TRANSLATE_NOOP("texts", "壊れたエレメントを飛ばしました"),
    QT_TRANSLATE_NOOP("texts", "Duration追加"),
    QT_TRANSLATE_NOOP("texts", "最後のClusterを先頭からたどりました 読み込み回数"),
    QT_TRANSLATE_NOOP("texts", "最後のClusterを末尾から探しました 読み込み回数"),
    QT_TRANSLATE_NOOP("texts",
                      "先頭からのたどりが壊れた所で止まったため最後のClusterを末尾から探しました 読み込み回数"),
};

// Something went wrong with the file or its backup.
const char* const kFailures[] = {
    text::kOpenError,      text::kOpenForWriteError, text::kNotMatroska,   text::kEmptyFile,     text::kNoSegment,
    text::kNotMeasured,    text::kNothingToMeasure,  text::kMaybeFailed,   text::kInfoMissing,   text::kInfoBad,
    text::kInfoNotCreated, text::kInfoNotWritten,    text::kGetTimeFailed, text::kSetTimeFailed, text::kCopyFailed,
};
// Nothing was done, for a reason the user can change.
const char* const kRefusals[] = {
    text::kNoFileName,  text::kNoFile,       text::kNotRegularFile,    text::kNoRoom,
    text::kFileChanged, text::kWriterAtWork, text::kWriterAtWorkCheck, text::kBusy,
    text::kInfoForeign,
};

bool OneOf(const std::string& text, const auto& list) {
  return std::find_if(std::begin(list), std::end(list), [&](const char* t) { return text == t; }) != std::end(list);
}

QString Translated(std::string_view text) { return QCoreApplication::translate(kContext, std::string(text).c_str()); }

bool Known(std::string_view text) {
  const auto& texts = CoreTexts();
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

QString LogText(std::string_view line) {
  if (Known(line)) return Translated(line);
  std::string_view head;
  for (std::string_view text : CoreTexts()) {
    if (text.size() <= head.size() || text.size() >= line.size() || !line.starts_with(text)) continue;
    const char next = line[text.size()];
    if (next == ' ' || next == ':' || next == '(') head = text;
  }
  if (head.empty()) return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  std::string_view rest = line.substr(head.size());
  std::string_view separator;
  for (std::string_view s : {std::string_view(": "), std::string_view(" ")}) {
    if (rest.starts_with(s)) {
      separator = s;
      break;
    }
  }
  const QString value = LogText(rest.substr(separator.size()));
  QString out = Translated(head);
  if (out.contains(QLatin1String("%1"))) return out.replace(QLatin1String("%1"), value);
  return out + QString::fromUtf8(separator.data(), static_cast<qsizetype>(separator.size())) + value;
}

}  // namespace

const std::vector<std::string_view>& CoreTexts() {
  static const std::vector<std::string_view> texts(std::begin(kTexts), std::end(kTexts));
  return texts;
}

QString WindowText(const std::string& text) { return QCoreApplication::translate(kContext, text.c_str()); }

QString LogLineText(const std::string& line) { return LogText(line); }

QMessageBox::Icon BoxIcon(const std::string& text) {
  if (OneOf(text, kFailures)) return QMessageBox::Critical;
  if (OneOf(text, kRefusals)) return QMessageBox::Warning;
  return QMessageBox::Information;
}
