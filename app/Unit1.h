// The tool's one window. Its controls carry the names the rest of the code and
// the tests know them by; the commands reach it only through WindowSurface.
#pragma once

#include <chrono>
#include <string>

#include <QCoreApplication>
#include <QList>
#include <QMessageBox>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include "port/window_surface.h"
#include "repair/commands.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class TGauge;

// The box that reports an exception: its text with a full stop added, an OK button.
void ShowExceptionBox(QWidget* parent, const QString& message);

class TForm1 : public QWidget, public WindowSurface {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 757;
  static constexpr int kDesignedClientHeight = 168;
  // The title bar and border as designed: outer height minus client height.
  static constexpr int kFrameHeight = 38;
  // Of that, each border; the rest at the top is the title bar.
  static constexpr int kFrameBorder = 4;
  static constexpr int kTitleBarHeight = kFrameHeight - 2 * kFrameBorder;
  static constexpr int kHeightWithLog = 500;
  static constexpr int kHeightWithoutLog = 206;
  static constexpr int kDesignedLeft = 429;
  static constexpr int kDesignedTop = 521;
  // Includes the terminator of the buffer the path was designed for.
  static constexpr int kIniPathBuffer = 256;

  // FormCreate runs here, so the window is ready before it is first shown.
  // The executable's path decides where the marker and settings files are.
  explicit TForm1(const QString& exePath = QCoreApplication::applicationFilePath(), QWidget* parent = nullptr);
  // Runs FormDestroy unless it already ran.
  ~TForm1() override;

  // The executable's path with its extension changed to ".elifterces".
  static QString MarkerPath(const QString& exePath);
  // Where settings live when the executable's folder will not keep them: a
  // folder of the user's configuration folder ($XDG_CONFIG_HOME).
  static QString ConfigFolder();
  // An installed copy: in a system folder of programs, or beside the desktop
  // entry that an install puts in ../share/applications.
  static bool InstalledCopy(const QString& exePath);
  // "Vantrolisca.ini" in ConfigFolder(); empty when the path would not fit.
  static QString ConfigIniPath();
  // "Vantrolisca.ini" in the executable's folder for a copy that is not
  // installed, when this user can write it there; else ConfigIniPath().
  static QString IniPathFor(const QString& exePath);
  // Where a window whose outer frame is `outer` goes so that its title bar is
  // on a screen: where it is when the whole window lies on the screens, else
  // moved onto the nearest screen, wholly where it fits.
  static QPoint ReachablePosition(const QRect& outer, const QList<QRect>& screens);

  // Handlers.
  void FormCreate();
  void FormDestroy();
  void Button2Click();
  void BtnBackClick();
  void BtnVerClick();
  void OnDropFiles(const QMimeData* drop);
  void EdtFileNameDblClick();
  void EdtFileNameEdited(const QString& text);
  // The file dialog (also Ctrl+O); its choice goes into the box as a drop's does.
  void ChooseFile();
  // The files named at start-up (full paths): one goes into the name box, as
  // a drop puts it; several are listed (ListFiles).
  void OpenNamed(const QStringList& files);
  // Several files at once (a drop, the start): the list shows them, the first
  // in the name box, and Run and Restore act on each in turn. Fewer than two:
  // the list goes, and the one file is named as a single drop names it.
  void ListFiles(const QStringList& files);
  // The files the list holds; empty when it is not in use.
  const QStringList& Listed() const { return listed_; }

  // WindowSurface.
  void AppendLog(const std::string& text) override;
  void ClearLog() override;
  void SetStage(int index) override;
  void ShowProgress(int percent) override;
  void ShowMessage(const std::string& text) override;
  void ShowFailure(const std::string& message, const std::string& reason) override;
  void ShowFileMessage(const std::string& message, const std::string& reason, const std::string& file) override;
  void ShowEndMessage(const std::string& message, const std::string& reason, const std::vector<std::string>& notes,
                      const std::string& file) override;
  std::string OfferCopy(const std::string& message, const std::vector<std::string>& notes,
                        const std::string& file) override;
  void ShowWaiting(bool waiting) override;
  void ShowLastTime(const std::string& text) override;
  void ShowPlayTime(const std::string& text) override;
  std::string GetFileName() override;
  void SetFileName(const std::string& text) override;
  bool NotWriteChecked() override;
  bool KeepUpdateChecked() override;
  void ProcessMessages() override;
  bool CloseRequested() override;

  // The selected item of RGPrgs, or -1.
  int StageIndex() const;
  // What the pump has cost so far, for the benchmark.
  struct PumpStats {
    long calls = 0;
    long pumps = 0;
    std::chrono::steady_clock::duration inPumps{};
  };
  const PumpStats& Pumping() const { return pumping_; }

  // True while Run or Restore is working.
  bool InCommand() const { return inCommand_; }
  QRadioButton* StageItem(int index) const;

  // The controls, in their designed order.
  QPlainTextEdit* Memo1;
  QLineEdit* EdtFileName;
  QPushButton* Button2;
  TGauge* Gauge1;
  QGroupBox* RGPrgs;
  QPushButton* BtnBack;
  QCheckBox* CBNotWrite;
  QLabel* Label2;
  QLabel* LblLastTime;
  QLabel* Label3;
  QLabel* LblPlayTime;
  QCheckBox* CBKeepUpdate;
  QGroupBox* GroupBox1;
  QPushButton* BtnVer;
  // Several files: each with its measured and stored times and its outcome.
  QTreeWidget* LstFiles;
  static constexpr int kListHeight = 132;
  enum ListColumn { kColumnFile, kColumnLastTime, kColumnPlayTime, kColumnOutcome };

  // Where the settings live; empty when the path is not used.
  QString gIniPath;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Empties the labels, the gauge and the stage of an earlier file.
  void ClearResult();
  // After a command: the labels show what the file now holds.
  void ShowRunResult(const RunReport& report);
  void ShowRestoreResult(const RestoreReport& report);
  // Writes the four keys to `path`; false with the system's reason when it fails.
  bool SaveSettings(const QString& path, QString& reason);
  // The box of a settings file that could not be written.
  void ShowSettingsFailure(const QString& path, const QString& reason);
  // A modal box: its text, then the file it is about on a line of its own.
  void ShowBox(QMessageBox::Icon icon, const QString& text, const QString& file);
  void PrepareBox(QMessageBox& box, const QString& file);
  // The save dialog for a repaired copy of `file`; "" when none is chosen.
  QString ChooseCopyName(const QString& file);
  void SetOuterHeight(int height);
  void PlaceAnchored();
  void LoadSettings();
  void PlaceOnScreen();
  // Esc while a command runs: the command stops before it writes anything.
  void StopCommand();
  // After a command: a stop the user asked for is said on the gauge. True
  // when the file ended well.
  template <typename Report>
  bool Ended(const Report& report);
  // The command on the file named, or on each of the list's in turn.
  template <typename Command>
  void OnFiles(Command&& command, bool measures);
  // The list's rows filled in as Run or Restore (which `measures` nothing)
  // goes through them in turn.
  template <typename Command>
  void RunListed(Command&& command, bool measures);
  void ClearRows(bool measures);
  // One row's file worked on; true when it ended well.
  template <typename Command>
  bool RunRow(int row, Command& command, bool measures);
  // A command's box: in its row while the list is worked through.
  void ShowCommandBox(QMessageBox::Icon icon, const QString& text, const QString& file);
  void SayInRow(QMessageBox::Icon icon, const QString& text);
  // The window's height for the log pane and the list as they stand.
  void FitHeight();
  // Runs one command unless one is already running, and reports what escapes it.
  template <typename Command>
  void RunGuarded(Command&& command);

  QString exePath_;
  QStringList listed_;
  // The row of the file being worked on, -1 when no list is worked through;
  // whether some file of it did not end well.
  int listRow_ = -1;
  bool listFailed_ = false;
  QButtonGroup* stages_;
  bool inCommand_ = false;
  // The user asked to close the window while a command ran.
  bool closeRequested_ = false;
  // The user pressed Esc while a command ran: it stops as for a close, the window stays.
  bool stopRequested_ = false;
  // When the running command began, on the coarse monotonic clock: a scan
  // that goes on past a moment shows how to stop it.
  std::chrono::nanoseconds commandStart_{};
  bool centreOnShow_ = false;
  bool placed_ = false;
  // The box's text before the last change, to tell what a paste inserted.
  QString nameBefore_;
  // The file whose result the labels show, and its timecode scale.
  QString shownFor_;
  uint32_t shownScale_ = 0;
  bool destroyed_ = false;
  // On the coarse monotonic clock; zero lets the first call of a run pump.
  std::chrono::nanoseconds lastPump_{};
  PumpStats pumping_;
};
