#include "app/Unit1.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>

#include <unistd.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include "app/FormWidgets.h"
#include "app/Gauge.h"
#include "app/HomeOwner.h"
#include "app/IniFile.h"
#include "app/PathText.h"
#include "app/WindowTexts.h"
#include "app/window_commands.h"
#include "port/format.h"
#include "port/makeformat.h"
#include "port/texts.h"
#include "repair/duration_value.h"
#include "version/version.h"

namespace {

// Pumping on every element would cost more than the scan itself on a file of
// many small Clusters; this often is enough for repaints and clicks.
constexpr std::chrono::milliseconds kPumpInterval{10};
// A command still at work after this long is a long scan: the gauge says Esc stops it.
constexpr std::chrono::milliseconds kLongCommand{1000};

std::chrono::nanoseconds CoarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

const char kSettingsFileName[] = "Vantrolisca.ini";

// Of the file dialog's width, what is not the list's columns: the places
// beside the list, the frames and the scroll bar.
constexpr int kDialogFurniture = 200;

// The empty name box says how a file gets into it.
const char kFileNameHint[] = QT_TRANSLATE_NOOP("TForm1", "ここに動画ファイルをドロップするか、Ctrl+O で選んでください");

const char* const kStageCaptions[4] = {
    QT_TRANSLATE_NOOP("TForm1", "TopElement 検索済み"), QT_TRANSLATE_NOOP("TForm1", "Segment検索済み"),
    QT_TRANSLATE_NOOP("TForm1", "Segment内 検索済み"), QT_TRANSLATE_NOOP("TForm1", "(Simple)Block 取得済み")};

// Whether files can be made in the folder.
bool FolderWritable(const QString& folder) {
  return !folder.isEmpty() && access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// Whether this user can write the file: it is replaced whole through a
// file beside it, so its folder must take new files too.
bool FileWritable(const QString& path) {
  const QFileInfo info(path);
  const bool file = !info.exists() || (info.isFile() && access(QFile::encodeName(path).constData(), W_OK) == 0);
  return file && FolderWritable(info.path());
}

// The dialog's own widths cut a size such as "266.4 MiB" and the type and
// date short: the size, type and date columns take the width of what they
// show, the name the rest, and the dialog is made wide enough for all four.
void ShowColumnsWhole(QFileDialog& dialog) {
  dialog.setViewMode(QFileDialog::Detail);
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view) return;
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < header->count(); ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  // The contents come in after the dialog opens: room for a long size, type
  // and date beside a name of some forty characters, within the screen.
  const QFontMetrics metrics(view->font());
  const int columns = metrics.horizontalAdvance(QStringLiteral("1023.9 MiB")) +
                      metrics.horizontalAdvance(QStringLiteral("Matroska Video File")) +
                      metrics.horizontalAdvance(QStringLiteral("2027/12/31 23:59:59")) +
                      metrics.horizontalAdvance(QLatin1Char('w')) * 40;
  int width = std::max(dialog.sizeHint().width(), columns + kDialogFurniture);
  if (const QScreen* s = dialog.screen()) width = std::min(width, s->availableGeometry().width());
  dialog.resize(width, dialog.sizeHint().height());
}

// The folders a package or `make install` puts programs in.
const char* const kSystemProgramFolders[] = {"/usr/bin", "/usr/local/bin", "/bin", "/usr/games", "/usr/local/games"};

// How far apart two rectangles lie; 0 when they meet.
long long Distance(const QRect& a, const QRect& b) {
  const long long dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
  const long long dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
  return dx * dx + dy * dy;
}

// Runs a handler body; what escapes it is reported in a box and the window goes on.
template <typename Body>
void Reported(QWidget* window, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    ShowExceptionBox(window, QString::fromUtf8(e.what()));
  } catch (...) {
    ShowExceptionBox(window, QString());
  }
}

// Shows a file dialog; the file chosen, or "" for none. The dialog is gone after.
QString Chosen(std::unique_ptr<QFileDialog>& dialog) {
  const bool chosen = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
  QString choice = chosen ? dialog->selectedFiles().constFirst() : QString();
  // The toolkit keeps the dialog's state in the user's configuration folder
  // as the dialog goes; root with another user's HOME writes it as that
  // user, as the settings file.
  const WritingAs as(ForeignOwnerOf(TForm1::ConfigFolder()));
  dialog.reset();
  return choice;
}

}  // namespace

void ShowExceptionBox(QWidget* parent, const QString& message) {
  QString text = message;
  if (!text.isEmpty() && text.back().unicode() > u'.') text += QLatin1Char('.');
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Vantrolisca"), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  KeepTitleWhole(box);
  box.exec();
}

TForm1::TForm1(const QString& exePath, QWidget* parent) : QWidget(parent), exePath_(exePath) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Vantrolisca"));
  setWindowIcon(WindowIcon());
  // Fixed border: close and minimise, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(DesignedFont(11));
  setFixedSize(kClientWidth, kDesignedClientHeight);
  move(kDesignedLeft, kDesignedTop);

  Memo1 = Make<QPlainTextEdit>(this, "Memo1", 24, 138, 709, 0);
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  EdtFileName = Make<QLineEdit>(this, "EdtFileName", 24, 111, 709, 21);
  EdtFileName->setPlaceholderText(tr(kFileNameHint));
  Button2 = MakeButton(this, "Button2", 24, 21, tr("実行"));
  Gauge1 = Make<TGauge>(this, "Gauge1", 24, 140, 711, 20);

  RGPrgs = Make<TGroupBox>(this, "RGPrgs", 568, 8, 145, 97);
  RGPrgs->setTitle(tr("処理"));
  stages_ = new QButtonGroup(this);
  for (int i = 0; i < 4; ++i) {
    // One item per line, spread over the box below its caption.
    auto* item = Make<TStageItem>(RGPrgs, "", 8, 15 + 19 * i, 135, 19);
    item->setObjectName(QStringLiteral("RGPrgsItem%1").arg(i));
    item->setText(tr(kStageCaptions[i]));
    FitText(item, item->text(), RoomBesideIndicator(item, true));
    stages_->addButton(item, i);
  }

  BtnBack = MakeButton(this, "BtnBack", 24, 52, tr("元に戻す"));
  GroupBox1 = Make<TGroupBox>(this, "GroupBox1", 368, 8, 185, 69);
  GroupBox1->setTitle(tr("オプション"));
  CBNotWrite = MakeCheckBox(GroupBox1, "CBNotWrite", 16, tr("最終再生時間の確認だけをする"), false);
  Label2 = MakeLabel(this, "Label2", 105, 20, 109, 19, tr("実際の再生時間"));
  LblLastTime = MakeLabel(this, "LblLastTime", 236, 20, 126, 19, QString());
  Label3 = MakeLabel(this, "Label3", 105, 52, 125, 19, tr("コンテナの再生時間"));
  LblPlayTime = MakeLabel(this, "LblPlayTime", 236, 52, 126, 19, QString());
  CBKeepUpdate = MakeCheckBox(GroupBox1, "CBKeepUpdate", 39, tr("ファイルの更新日時を保持する"), true);
  BtnVer = MakeButton(this, "BtnVer", 24, 83, tr("バージョン情報"));
  LstFiles = Make<QTreeWidget>(this, "LstFiles", 24, 138, 709, kListHeight - 6);
  LstFiles->setHeaderLabels({tr("ファイル"), tr("実際の再生時間"), tr("コンテナの再生時間"), tr("結果")});
  LstFiles->setRootIsDecorated(false);
  LstFiles->setUniformRowHeights(true);
  LstFiles->setSelectionMode(QAbstractItemView::NoSelection);
  LstFiles->setTextElideMode(Qt::ElideMiddle);
  LstFiles->header()->setStretchLastSection(true);
  LstFiles->setColumnWidth(kColumnFile, 300);
  LstFiles->setColumnWidth(kColumnLastTime, 100);
  LstFiles->setColumnWidth(kColumnPlayTime, 110);
  LstFiles->hide();

  // Drops land on the window wherever they fall, never as text in a box.
  EdtFileName->setAcceptDrops(false);
  Memo1->setAcceptDrops(false);
  Memo1->viewport()->setAcceptDrops(false);
  LstFiles->setAcceptDrops(false);
  LstFiles->viewport()->setAcceptDrops(false);

  setTabOrder(Memo1, EdtFileName);
  setTabOrder(EdtFileName, LstFiles);
  setTabOrder(LstFiles, Button2);
  setTabOrder(Button2, BtnBack);
  setTabOrder(BtnBack, CBNotWrite);
  setTabOrder(CBNotWrite, CBKeepUpdate);
  setTabOrder(CBKeepUpdate, BtnVer);

  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(BtnBack, &QPushButton::clicked, this, &TForm1::BtnBackClick);
  connect(BtnVer, &QPushButton::clicked, this, &TForm1::BtnVerClick);
  connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this, &TForm1::ChooseFile);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &TForm1::StopCommand);
  EdtFileName->installEventFilter(this);
  // The box reports an edit before the change itself, so nameBefore_ still
  // holds the text from before it.
  connect(EdtFileName, &QLineEdit::textEdited, this, &TForm1::EdtFileNameEdited);
  connect(EdtFileName, &QLineEdit::textChanged, this, [this](const QString& text) {
    nameBefore_ = text;
    // Another file's times next to this name would be read as this file's.
    if (!inCommand_ && text != shownFor_) ClearResult();
  });

  FormCreate();
}

TForm1::~TForm1() {
  if (!destroyed_) FormDestroy();
}

QString TForm1::MarkerPath(const QString& exePath) {
  const auto nameStart = exePath.lastIndexOf(QLatin1Char('/')) + 1;
  const auto dot = exePath.lastIndexOf(QLatin1Char('.'));
  const QString base = dot >= nameStart ? exePath.left(dot) : exePath;
  return base + QStringLiteral(".elifterces");
}

QString TForm1::ConfigFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vantrolisca");
}

bool TForm1::InstalledCopy(const QString& exePath) {
  const QString folder = QFileInfo(QFileInfo(exePath).absolutePath()).canonicalFilePath();
  for (const char* system : kSystemProgramFolders)
    if (!folder.isEmpty() && folder == QFileInfo(QLatin1String(system)).canonicalFilePath()) return true;
  return QFileInfo::exists(folder + QStringLiteral("/../share/applications/" VANTROLISCA_APP_ID ".desktop"));
}

QString TForm1::ConfigIniPath() {
  const QString config = ConfigFolder() + QLatin1Char('/') + QLatin1String(kSettingsFileName);
  return config.size() < kIniPathBuffer ? config : QString();
}

QString TForm1::IniPathFor(const QString& exePath) {
  // Beside the executable, as designed and as a portable copy keeps it. Not
  // for an installed copy: root could write there, and every other user
  // would then meet a file they cannot write.
  const QString folder = exePath.left(exePath.lastIndexOf(QLatin1Char('/')) + 1);
  QString beside = folder + QLatin1String(kSettingsFileName);
  if (beside.size() < kIniPathBuffer && !InstalledCopy(exePath) && FileWritable(beside)) return beside;
  return ConfigIniPath();
}

QPoint TForm1::ReachablePosition(const QRect& outer, const QList<QRect>& screens) {
  const QRect titleBar(outer.topLeft(), QSize(outer.width(), kTitleBarHeight));
  QRegion onScreens;
  for (const QRect& r : screens) onScreens += r;
  if (screens.isEmpty() || (QRegion(outer) - onScreens).isEmpty()) return outer.topLeft();

  // The nearest screen: the one that shows most of the window, or when none
  // shows any, the one closest to its title bar.
  QRect nearest = screens.first();
  long long bestArea = -1;
  long long bestDistance = 0;
  for (const QRect& r : screens) {
    const QRect common = r.intersected(outer);
    const long long area = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
    const long long distance = Distance(r, titleBar);
    if (area > bestArea || (area == 0 && bestArea == 0 && distance < bestDistance)) {
      nearest = r;
      bestArea = area;
      bestDistance = distance;
    }
  }
  // Wholly on it where the window fits, else from its top left corner.
  auto place = [](int at, int length, int start, int room) {
    return length >= room ? start : std::clamp(at, start, start + room - length);
  };
  return {place(outer.left(), outer.width(), nearest.left(), nearest.width()),
          place(outer.top(), outer.height(), nearest.top(), nearest.height())};
}

void TForm1::FormCreate() {
  // The marker may also stand in the configuration folder, where an installed
  // copy's user can put it.
  const QString marker = MarkerPath(exePath_);
  const QString configMarker = ConfigFolder() + QLatin1Char('/') + QFileInfo(marker).fileName();
  if (!QFileInfo(marker).isFile() && !QFileInfo(configMarker).isFile()) Memo1->hide();
  FitHeight();
  // A path too long for the designed buffer is never used, for reading or writing.
  gIniPath = IniPathFor(exePath_);
  LoadSettings();
  setAcceptDrops(true);
}

void TForm1::LoadSettings() {
  if (gIniPath.isEmpty() || !QFileInfo(gIniPath).isFile()) return;
  const TIniFile ini(gIniPath.toStdString());
  move(x(), ini.ReadInteger("position", "Top", 0));
  move(ini.ReadInteger("position", "Left", 0), y());
  // Only both at 0 means "not placed yet"; any other pair is used as it is,
  // even off the screen.
  centreOnShow_ = x() == 0 && y() == 0;
  CBNotWrite->setChecked(ini.ReadBool("setting", "NotWrite", false));
  CBKeepUpdate->setChecked(ini.ReadBool("setting", "KeepUpdate", false));
}

void TForm1::FormDestroy() {
  destroyed_ = true;
  if (gIniPath.isEmpty()) return;
  QString reason;
  if (SaveSettings(gIniPath, reason)) return;
  // A file beside the executable that cannot be written (a full disk): the
  // user's folder keeps them instead, and only when neither can is it said.
  const QString config = ConfigIniPath();
  QString ignored;
  if (!config.isEmpty() && config != gIniPath && SaveSettings(config, ignored)) return;
  ShowSettingsFailure(gIniPath, reason);
}

void TForm1::ShowSettingsFailure(const QString& path, const QString& reason) {
  QString text = tr("設定ファイルに書き込めませんでした");
  if (!reason.isEmpty()) text += QLatin1Char('\n') + reason;
  Reported(this, [&] { ShowBox(QMessageBox::Critical, text, path); });
}

bool TForm1::SaveSettings(const QString& path, QString& reason) {
  // Root with another user's HOME writes there as that user: a folder or
  // file of root's in their home would refuse their own next launch.
  const WritingAs as(ForeignOwnerOf(path));
  if (!as.ok()) {
    reason = QString::fromLocal8Bit(std::strerror(EPERM));
    return false;
  }
  // The configuration folder may not be there yet; if it cannot be made, the
  // first write says so.
  QDir().mkpath(QFileInfo(path).absolutePath());
  TIniFile ini(path.toStdString());
  // A failed write stops the rest of the keys.
  try {
    ini.WriteInteger("position", "Top", y());
    ini.WriteInteger("position", "Left", x());
    ini.WriteBool("setting", "NotWrite", NotWriteChecked());
    ini.WriteBool("setting", "KeepUpdate", KeepUpdateChecked());
  } catch (const EIniFileException& e) {
    reason = QString::fromUtf8(e.reason());
    return false;
  }
  return true;
}

template <typename Command>
void TForm1::RunGuarded(Command&& command) {
  // The scans pump events, so a click can arrive in the middle of a command;
  // the run state holds one command's data, so it must not start another.
  if (inCommand_) return;
  inCommand_ = true;
  stopRequested_ = false;
  commandStart_ = CoarseNow();
  Gauge1->SetNote(QString());
  Reported(this, command);
  inCommand_ = false;
  stopRequested_ = false;
  Gauge1->SetHint(QString());
  // A close asked for during the command was held until it ended.
  if (closeRequested_) close();
}

void TForm1::Button2Click() {
  OnFiles(
      [this] {
        const RunReport report = RunFromWindow(*this);
        ShowRunResult(report);
        return Ended(report);
      },
      true);
}

void TForm1::BtnBackClick() {
  OnFiles(
      [this] {
        const RestoreReport report = RestoreFromWindow(*this);
        ShowRestoreResult(report);
        return Ended(report);
      },
      false);
}

template <typename Command>
void TForm1::OnFiles(Command&& command, bool measures) {
  if (listed_.isEmpty()) {
    RunGuarded(command);
  } else {
    RunListed(command, measures);
  }
}

template <typename Command>
void TForm1::RunListed(Command&& command, bool measures) {
  RunGuarded([this, &command, measures] {
    ClearRows(measures);
    listFailed_ = false;
    // Each file in turn, as a click on its own would; a failure, or what
    // escapes a command, does not stop the others. A close or Esc does.
    for (int row = 0; row < listed_.size() && !CloseRequested(); ++row) {
      const bool well = RunRow(row, command, measures);
      listFailed_ = listFailed_ || !well;
    }
    listRow_ = -1;
    if (CloseRequested()) return;
    const int count = static_cast<int>(listed_.size());
    ShowBox(listFailed_ ? QMessageBox::Warning : QMessageBox::Information,
            listFailed_ ? tr("%n 個のファイルを処理しました。うまくいかなかったファイルがあります", nullptr, count)
                        : tr("%n 個のファイルを処理しました", nullptr, count),
            QString());
  });
}

void TForm1::ClearRows(bool measures) {
  // A Restore keeps the times a Run of the list measured; the rest is new.
  for (int row = 0; row < LstFiles->topLevelItemCount(); ++row)
    for (int column : {kColumnLastTime, kColumnPlayTime, kColumnOutcome})
      if (measures || column != kColumnLastTime) LstFiles->topLevelItem(row)->setText(column, {});
}

template <typename Command>
bool TForm1::RunRow(int row, Command& command, bool measures) {
  listRow_ = row;
  QTreeWidgetItem* item = LstFiles->topLevelItem(row);
  LstFiles->scrollToItem(item);
  SetFileName(listed_[row].toStdString());
  ClearResult();
  // The file's own scale, from its Run here: Restore shows the time put back with it.
  shownFor_ = listed_[row];
  shownScale_ = item->data(kColumnPlayTime, Qt::UserRole).toUInt();
  bool well = false;
  Reported(this, [&] { well = command(); });
  if (measures) item->setText(kColumnLastTime, LblLastTime->text());
  item->setText(kColumnPlayTime, LblPlayTime->text());
  if (shownFor_ == listed_[row]) item->setData(kColumnPlayTime, Qt::UserRole, shownScale_);
  if (item->text(kColumnOutcome).isEmpty() && CloseRequested()) item->setText(kColumnOutcome, tr("中止しました"));
  return well;
}

void TForm1::SayInRow(QMessageBox::Icon icon, const QString& text) {
  QTreeWidgetItem* item = LstFiles->topLevelItem(listRow_);
  // A box's lines on one: the message, its reason, what is said with it.
  QString line = text;
  line.replace(QStringLiteral("\n\n"), QStringLiteral(" / ")).replace(QLatin1Char('\n'), QStringLiteral(": "));
  const QString before = item->text(kColumnOutcome);
  item->setText(kColumnOutcome, before.isEmpty() ? line : before + QStringLiteral(" / ") + line);
  item->setToolTip(kColumnOutcome, item->text(kColumnOutcome));
  const QStyle::StandardPixmap pixmap = icon == QMessageBox::Critical  ? QStyle::SP_MessageBoxCritical
                                        : icon == QMessageBox::Warning ? QStyle::SP_MessageBoxWarning
                                                                       : QStyle::SP_MessageBoxInformation;
  // The worst of its messages.
  if (item->data(kColumnOutcome, Qt::UserRole).toInt() < static_cast<int>(icon)) {
    item->setData(kColumnOutcome, Qt::UserRole, static_cast<int>(icon));
    item->setIcon(kColumnOutcome, style()->standardIcon(pixmap));
  }
}

void TForm1::ListFiles(const QStringList& files) {
  listed_ = files.size() >= 2 ? files : QStringList();
  LstFiles->clear();
  for (const QString& file : std::as_const(listed_)) {
    auto* item = new QTreeWidgetItem(LstFiles, {file});
    item->setToolTip(kColumnFile, file);
  }
  LstFiles->setVisible(!listed_.isEmpty());
  FitHeight();
  if (!files.isEmpty()) SetFileName(files.constFirst().toStdString());
}

void TForm1::FitHeight() {
  const int base = Memo1->isHidden() ? kHeightWithoutLog : kHeightWithLog;
  SetOuterHeight(base + (LstFiles->isHidden() ? 0 : kListHeight));
}

void TForm1::StopCommand() {
  if (inCommand_) stopRequested_ = true;
}

template <typename Report>
bool TForm1::Ended(const Report& report) {
  if (stopRequested_ && !closeRequested_ && Describe(report.outcome).message == nullptr)
    Gauge1->SetNote(tr("中止しました"));
  return Describe(report.outcome).endedWell;
}

void TForm1::ClearResult() {
  shownFor_.clear();
  shownScale_ = 0;
  LblLastTime->clear();
  LblPlayTime->clear();
  Gauge1->SetProgress(0);
  Gauge1->SetNote(QString());
  SetStage(-1);
}

void TForm1::ShowRunResult(const RunReport& report) {
  shownFor_ = QString::fromStdString(report.fileName);
  shownScale_ = report.measured ? report.measured->timeCodeScale : 0;
  // The Duration now stored is the measured time.
  if (report.outcome == RunOutcome::Rewritten || report.outcome == RunOutcome::Added) ShowPlayTime(report.lastTimeText);
  // A name changed while the command ran, or emptied by it.
  if (EdtFileName->text() != shownFor_) ClearResult();
}

void TForm1::ShowRestoreResult(const RestoreReport& report) {
  const QString file = QString::fromStdString(report.fileName);
  if (report.outcome == RestoreOutcome::Restored) {
    if (report.change && report.change->kind == ChangeKind::Addition) {
      // The added Duration is gone again.
      ShowPlayTime(text::kNoDurationLabel);
    } else {
      // The bytes put back, at the file's timecode scale; without it (no Run
      // of this file here) there is no time to show.
      const std::vector<uint8_t> old = report.change ? report.change->OldDuration() : std::vector<uint8_t>();
      char text[32] = {};
      const bool known =
          file == shownFor_ && shownScale_ != 0 &&
          timeformat(DurationPayloadSeconds(old.data(), static_cast<uint32_t>(old.size()), shownScale_), text) == 0;
      ShowPlayTime(known ? text : "");
    }
  }
  if (EdtFileName->text() != shownFor_) ClearResult();
}

void TForm1::BtnVerClick() {
  Reported(this, [this] { ShowMessage(kVersionText); });
}

void TForm1::OnDropFiles(const QMimeData* drop) {
  // A list being worked through keeps its files.
  if (!drop || listRow_ >= 0) return;
  QStringList files;
  // The whole paths, however long: a shortened one would name another file.
  for (const QUrl& url : drop->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  if (!files.isEmpty()) ListFiles(files);
}

void TForm1::EdtFileNameDblClick() { ChooseFile(); }

void TForm1::EdtFileNameEdited(const QString& text) {
  // A name typed or pasted is one file: the list of several goes (not while
  // it is being worked through).
  if (!listed_.isEmpty() && listRow_ < 0) ListFiles({});
  // Typing adds one character at a time; more at once is a paste. What it
  // inserted lies between the text's unchanged start and unchanged end.
  const QString& before = nameBefore_;
  if (text == before) return;
  qsizetype start = 0;
  while (start < text.size() && start < before.size() && text[start] == before[start]) ++start;
  qsizetype end = 0;
  while (end < text.size() - start && end < before.size() - start &&
         text[text.size() - 1 - end] == before[before.size() - 1 - end])
    ++end;
  QString inserted = text.mid(start, text.size() - start - end);
  if (inserted.size() < 2) return;
  // Several files copied at once come one a line: the first is taken, as a drop takes it.
  QStringList names = inserted.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
  names.removeIf([](const QString& name) { return name.trimmed().isEmpty(); });
  // A text/uri-list's comment lines name no file.
  const bool commented = names.removeIf([](const QString& name) { return name.startsWith(u'#'); }) > 0;
  if (names.isEmpty()) return;
  if (names.size() > 1 || commented) {
    if (names.size() > 1)
      AppendLog(tr("%n 個のファイルが貼り付けられました。最初のファイルだけを使います", nullptr,
                   static_cast<int>(names.size()))
                    .toStdString());
    inserted = names.constFirst();
    const QString path = NamedPath(inserted);
    EdtFileName->setText(text.left(start) + path + text.right(end));
    EdtFileName->setCursorPosition(static_cast<int>(start + path.size()));
    return;
  }
  const QString path = NamedPath(inserted);
  if (path == inserted) return;
  EdtFileName->setText(text.left(start) + path + text.right(end));
  EdtFileName->setCursorPosition(static_cast<int>(start + path.size()));
}

void TForm1::OpenNamed(const QStringList& files) { ListFiles(files); }

void TForm1::ChooseFile() {
  // Like a click on a button: a modal dialog would hold the command up.
  if (inCommand_) return;
  auto dialog = std::make_unique<QFileDialog>(this, tr("ファイルを開く"));
  dialog->setObjectName(QStringLiteral("OpenDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters({tr("Matroska・WebM ファイル (*.mkv *.webm *.mka *.mk3d)"), tr("すべてのファイル (*)")});
  ShowColumnsWhole(*dialog);
  // Opens where the named file lies, with it chosen.
  const QString current = EdtFileName->text();
  const QFileInfo named(current);
  if (!current.isEmpty() && named.isAbsolute() && named.dir().exists()) {
    dialog->setDirectory(named.dir());
    if (named.isFile()) dialog->selectFile(named.fileName());
  }
  const QString choice = Chosen(dialog);
  if (!choice.isEmpty()) ListFiles({choice});
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
  }
  event->ignore();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void TForm1::dropEvent(QDropEvent* event) {
  Reported(this, [&] { OnDropFiles(event->mimeData()); });
  event->acceptProposedAction();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_) return;
  placed_ = true;
  if (centreOnShow_) {
    centreOnShow_ = false;
    if (const QScreen* s = screen()) {
      const QRect desktop = s->virtualGeometry();
      const QRect outer = frameGeometry();
      move(desktop.left() + (desktop.width() - outer.width()) / 2,
           desktop.top() + (desktop.height() - outer.height()) / 2);
    }
  }
  PlaceOnScreen();
}

void TForm1::PlaceOnScreen() {
  // pos() is where the frame's corner goes, also while the window is being
  // shown. Before the window manager has put its frame round the window, the
  // designed frame stands in for it.
  QSize frame = frameGeometry().size();
  if (frame == size()) frame = size() + QSize(2 * kFrameBorder, kFrameHeight);
  const QRect outer(pos(), frame);
  QList<QRect> screens;
  for (const QScreen* s : QGuiApplication::screens()) screens << s->availableGeometry();
  const QPoint reachable = ReachablePosition(outer, screens);
  if (reachable != outer.topLeft()) move(reachable);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (inCommand_) {
    // Held until the command returns: one that has written nothing yet stops
    // at its next pump, one that is writing finishes first. The window stays
    // in sight meanwhile.
    closeRequested_ = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EdtFileName && event->type() == QEvent::MouseButtonDblClick) {
    EdtFileNameDblClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceAnchored();
}

void TForm1::SetOuterHeight(int height) {
  setFixedSize(kClientWidth, height - kFrameHeight);
  PlaceAnchored();
}

void TForm1::PlaceAnchored() {
  // The anchors: Memo1 keeps its top and stays 30 pixels clear of the bottom
  // edge, the gauge stays 8 clear of it. The list of several files, when in
  // use, lies above the log, under the name box.
  const int grow = height() - kDesignedClientHeight;
  const int list = LstFiles->isHidden() ? 0 : kListHeight;
  Memo1->setGeometry(24, 138 + list, 709, grow - list);
  Gauge1->setGeometry(24, 140 + grow, 711, 20);
}

QRadioButton* TForm1::StageItem(int index) const { return static_cast<QRadioButton*>(stages_->button(index)); }

int TForm1::StageIndex() const { return stages_->checkedId(); }

void TForm1::AppendLog(const std::string& text) {
  Memo1->appendPlainText(LogLineText(text));
  // The newest line stays in view, whatever the pane was scrolled to or resized to meanwhile.
  QScrollBar* bar = Memo1->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void TForm1::ClearLog() {
  // The files of a list keep their accounts one after another, each under its name.
  if (listRow_ <= 0) Memo1->clear();
  if (listRow_ >= 0) AppendLog(listed_[listRow_].toStdString());
}

void TForm1::SetStage(int index) {
  if (index >= 0 && index < 4) {
    StageItem(index)->setChecked(true);
    return;
  }
  // An exclusive group will not let its last ticked item go.
  stages_->setExclusive(false);
  if (QAbstractButton* checked = stages_->checkedButton()) checked->setChecked(false);
  stages_->setExclusive(true);
}

void TForm1::ShowProgress(int percent) { Gauge1->SetProgress(percent); }

void TForm1::ShowBox(QMessageBox::Icon icon, const QString& text, const QString& file) {
  QMessageBox box(icon, QStringLiteral("Vantrolisca"), text, QMessageBox::Ok, this);
  PrepareBox(box, file);
  box.exec();
}

std::string TForm1::OfferCopy(const std::string& message, const std::vector<std::string>& notes,
                              const std::string& file) {
  // A row of the list says it as any end; the offer is made where one file is named.
  if (listRow_ >= 0) {
    ShowEndMessage(message, "", notes, file);
    return {};
  }
  // The refusal's own words, then what can be done instead, as the command
  // line's account names --output; then what is said with the end.
  QString text = WindowText(message) + QLatin1Char('\n') + tr("修復したコピーを別のファイルに保存できます");
  for (const std::string& note : notes) text += QStringLiteral("\n\n") + LogLineText(note);
  QMessageBox box(BoxIcon(message), QStringLiteral("Vantrolisca"), text, QMessageBox::Ok, this);
  QPushButton* save = box.addButton(tr("コピーを保存..."), QMessageBox::AcceptRole);
  save->setObjectName(QStringLiteral("SaveCopy"));
  box.setDefaultButton(QMessageBox::Ok);
  PrepareBox(box, QString::fromStdString(file));
  box.exec();
  if (box.clickedButton() != save) return {};
  return ChooseCopyName(QString::fromStdString(file)).toStdString();
}

QString TForm1::ChooseCopyName(const QString& file) {
  auto dialog = std::make_unique<QFileDialog>(this, tr("修復したコピーを保存"));
  dialog->setObjectName(QStringLiteral("CopyDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters({tr("Matroska・WebM ファイル (*.mkv *.webm *.mka *.mk3d)"), tr("すべてのファイル (*)")});
  ShowColumnsWhole(*dialog);
  // Beside the video, under its name with "_fixed" before the extension.
  const QFileInfo video(file);
  dialog->setDirectory(video.dir());
  const QString suffix = video.suffix().isEmpty() ? QString() : QLatin1Char('.') + video.suffix();
  dialog->selectFile(video.completeBaseName() + QStringLiteral("_fixed") + suffix);
  return Chosen(dialog);
}

void TForm1::PrepareBox(QMessageBox& box, const QString& file) {
  box.setTextFormat(Qt::PlainText);
  box.setFont(font());
  if (!file.isEmpty()) {
    box.setInformativeText(file);
    // A name is no markup, whatever it holds.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
      label->setTextFormat(Qt::PlainText);
  }
  KeepTitleWhole(box);
}

void TForm1::ShowMessage(const std::string& text) { ShowBox(BoxIcon(text), WindowText(text), QString()); }

void TForm1::ShowFailure(const std::string& message, const std::string& reason) {
  ShowFileMessage(message, reason, "");
}

void TForm1::ShowFileMessage(const std::string& message, const std::string& reason, const std::string& file) {
  // The designed text stays the first line; the system's reason, which
  // otherwise reaches only the hidden log, is the second. The message is
  // translated alone: the two lines together are no text of ours.
  QString text = WindowText(message);
  if (!reason.empty()) text += QLatin1Char('\n') + QString::fromStdString(reason);
  ShowCommandBox(BoxIcon(message), text, QString::fromStdString(file));
}

void TForm1::ShowEndMessage(const std::string& message, const std::string& reason,
                            const std::vector<std::string>& notes, const std::string& file) {
  if (notes.empty()) {
    ShowFileMessage(message, reason, file);
    return;
  }
  // One box: the end's text and reason, then each thing said with it, a
  // paragraph each. A result that lost the file's time is no plain success.
  QString text = WindowText(message);
  if (!reason.empty()) text += QLatin1Char('\n') + QString::fromStdString(reason);
  QMessageBox::Icon icon = BoxIcon(message);
  for (const std::string& note : notes) {
    text += QStringLiteral("\n\n") + LogLineText(note);
    if (icon == QMessageBox::Information && BoxIcon(note.substr(0, note.find(": "))) != QMessageBox::Information)
      icon = QMessageBox::Warning;
  }
  ShowCommandBox(icon, text, QString::fromStdString(file));
}

void TForm1::ShowCommandBox(QMessageBox::Icon icon, const QString& text, const QString& file) {
  if (listRow_ >= 0) {
    SayInRow(icon, text);
  } else {
    ShowBox(icon, text, file);
  }
}

void TForm1::ShowWaiting(bool waiting) {
  // The gauge is in sight whether or not the log is, and shows nothing else
  // before the lock is taken.
  Gauge1->SetNote(waiting ? tr("別の実行が終わるのを待っています") : QString());
}

void TForm1::ShowLastTime(const std::string& text) { LblLastTime->setText(WindowText(text)); }

void TForm1::ShowPlayTime(const std::string& text) { LblPlayTime->setText(WindowText(text)); }

std::string TForm1::GetFileName() { return EdtFileName->text().toStdString(); }

void TForm1::SetFileName(const std::string& text) { EdtFileName->setText(QString::fromStdString(text)); }

bool TForm1::NotWriteChecked() { return CBNotWrite->isChecked(); }

bool TForm1::KeepUpdateChecked() { return CBKeepUpdate->isChecked(); }

bool TForm1::CloseRequested() { return closeRequested_ || stopRequested_; }

void TForm1::ProcessMessages() {
  // The scans call this once per element, so the check must be cheaper than a
  // step over an element: the coarse clock costs a few nanoseconds and is
  // fine enough for an interval of this size.
  ++pumping_.calls;
  const auto coarse = CoarseNow();
  if (coarse - lastPump_ < kPumpInterval) return;
  lastPump_ = coarse;
  if (inCommand_ && !stopRequested_ && coarse - commandStart_ >= kLongCommand)
    Gauge1->SetHint(tr("Esc キーで中止できます"));
  const auto start = std::chrono::steady_clock::now();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  ++pumping_.pumps;
  pumping_.inPumps += std::chrono::steady_clock::now() - start;
}
