// Renders the window into PNG files so that anyone can see it without a desktop.
// Run it with QT_QPA_PLATFORM=offscreen (scripts/screenshots.sh gives it a
// screen of 1024x600):
//
//   vantrolisca_screenshots OUTDIR VIDEO VIDEO_WITHOUT_DURATION VIDEO_WITHOUT_ROOM [ja|en]
//
// VIDEO is an unfinished recording whose Segment has an unknown size. The
// window speaks the language given (Japanese by default). It writes:
//   window.png               the short window at its first start
//   screen_with_log.png      the whole screen: the window with the log pane,
//                            at a saved position that would run off it
//   gauge_unknown_size.png   the gauge during the scan of VIDEO (the progress
//                            report nearest to half-way)
//   message_written.png      the box that ends the write
//   window_after_write.png   the stored time now shows the value written, and
//                            the log pane the run's lines
//   window_new_file.png      another file named after the run: nothing of the
//                            earlier result is left beside it
//   failure_box.png          a Run on a missing file: the designed text and
//                            the system's reason
//   check_verdict.png        check only, on a video without a Duration
//   window_after_check.png   the window after it: the log pane says where
//                            the Duration would go
//   message_added.png        the box that ends an addition, in its own words
//   failure_info_bad.png     Restore with an info file that is no backup: the
//                            error icon and the file
//   busy_wait.png            the window while another run holds the file: the
//                            gauge says it waits
//   refusal_busy.png         the box when the other run kept the file: the
//                            warning icon and the file
//   long_name_box.png        a Run on a video named with 82 Japanese characters
//   long_name_log.png        the window after it: where its backup went, in
//                            the log pane scrolled to its end
//   version_box.png          the version box
//   file_dialog.png          the file dialog, in the window's language
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "app/Translations.h"
#include "app/Unit1.h"
#include "fileio/command_lock.h"

namespace {

bool Save(const QPixmap& picture, const QString& path) {
  const bool ok = picture.save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

// The window that keeps a picture of itself at the progress report nearest
// to half-way through a Run.
class ProgressShotForm : public TForm1 {
 public:
  using TForm1::TForm1;
  void ShowProgress(int percent) override {
    TForm1::ShowProgress(percent);
    if (!watching || percent >= 100) return;
    if (shotAt < 0 || std::abs(percent - 50) < std::abs(shotAt - 50)) {
      shotAt = percent;
      shot = grab();
    }
  }
  void ShowWaiting(bool waiting) override {
    TForm1::ShowWaiting(waiting);
    if (waiting) waitShot = grab();
  }
  bool watching = false;
  int shotAt = -1;
  QPixmap shot;
  QPixmap waitShot;
};

// A stream's title as recorders name their files, 82 Japanese characters.
QString LongJapaneseName() {
  // Escaped: a file name, not a text of the window to translate.
  QString name = QString::fromUtf8(
      "\u3010\u751F\u914D\u4FE1\u3011\u9031\u672B\u306E\u591C\u306B\u307F\u3093\u306A\u3067\u904A\u3076"
      "\u5354\u529B\u578B\u30A2\u30AF\u30B7\u30E7\u30F3\u30B2\u30FC\u30E0\u3092\u6700\u5F8C\u307E\u3067"
      "\u30AF\u30EA\u30A2\u3059\u308B\u307E\u3067\u7D76\u5BFE\u306B\u7D42\u308F\u3089\u306A\u3044\u9577"
      "\u6642\u9593\u8010\u4E45\u914D\u4FE1\u30B9\u30DA\u30B7\u30E3\u30EB\u7B2C\u4E09\u56DE\u76EE\u30A2"
      "\u30FC\u30AB\u30A4\u30D6\u9332\u753B\uFF08\u9AD8\u753B\u8CEA\u7248\u30FB\u7121\u7DE8\u96C6\u30FB"
      "\u5F8C\u534A\u6226\uFF09");
  name.truncate(82);
  return name + QStringLiteral(".mkv");
}

// The whole screen, the window where it was placed: its frame as the
// platform reports it (offscreen: a thin border, no title bar), its client
// area as drawn.
QPixmap Screen(QWidget& window) {
  const QRect screen = window.screen()->geometry();
  QPixmap canvas(screen.size());
  canvas.fill(QColor(0x3a, 0x6e, 0xa5));
  QPainter p(&canvas);
  p.fillRect(window.frameGeometry().translated(-screen.topLeft()), QColor(0x0a, 0x24, 0x6a));
  p.drawPixmap(window.geometry().topLeft() - screen.topLeft(), window.grab());
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, screen.width() - 8, 20), Qt::AlignRight,
             QStringLiteral("screen %1x%2, window frame %3x%4 at %5,%6")
                 .arg(screen.width())
                 .arg(screen.height())
                 .arg(window.frameGeometry().width())
                 .arg(window.frameGeometry().height())
                 .arg(window.frameGeometry().left())
                 .arg(window.frameGeometry().top()));
  return canvas;
}

// Answers what the window shows modally, a tick at a time. Pictures each
// message box under the name given for it, then presses its OK button. A box
// that offers a copy is answered by its offer, and the save dialog then takes
// the name it proposes. The file dialog is pictured once its list has had
// time to fill, then cancelled.
class Answers {
 public:
  Answers(const QString& outDir, bool& ok) : outDir_(outDir), ok_(ok) {}

  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      AnswerBox(*box);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      AnswerDialog(*dialog);
    }
  }

  const char* boxName = nullptr;
  int dialogTicks = 0;
  int copyTicks = 0;

 private:
  QString Out(const char* name) const { return outDir_ + QLatin1Char('/') + QLatin1String(name); }

  void AnswerBox(QMessageBox& box) {
    if (boxName) ok_ &= Save(box.grab(), Out(boxName));
    boxName = nullptr;
    if (auto* save = box.findChild<QPushButton*>(QStringLiteral("SaveCopy"))) {
      boxName = "copy_saved_box.png";
      save->click();
    } else {
      box.button(QMessageBox::Ok)->click();
    }
  }

  void AnswerDialog(QFileDialog& dialog) {
    if (dialog.objectName() == QLatin1String("CopyDialog")) {
      if (++copyTicks == 25) {
        ok_ &= Save(dialog.grab(), Out("copy_dialog.png"));
        static_cast<QDialog&>(dialog).accept();  // QFileDialog::accept, through the public base
      }
    } else if (++dialogTicks == 25) {
      ok_ &= Save(dialog.grab(), Out("file_dialog.png"));
      dialog.reject();
    }
  }

  const QString& outDir_;
  bool& ok_;
};

}  // namespace

int main(int argc, char* argv[]) {
  // The user's own folders are left alone: the file dialog's state and the
  // backups that do not go beside a video go to a scratch folder instead.
  const QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
  qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vantrolisca"));
  WindowLanguage language = WindowLanguage::Japanese;
  if ((argc != 5 && argc != 6) || (argc == 6 && !ParseWindowLanguage(QString::fromLocal8Bit(argv[5]), language))) {
    std::fprintf(stderr, "usage: %s OUTDIR VIDEO VIDEO_WITHOUT_DURATION VIDEO_WITHOUT_ROOM [ja|en]\n", argv[0]);
    return 2;
  }
  SpeakTheWindowsLanguage(app, language);
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  const auto out = [&](const char* name) { return outDir + QLatin1Char('/') + QLatin1String(name); };
  QDir().mkpath(outDir);
  bool ok = true;
  // Each window lives in a scratch folder of its own, which stands for the
  // executable's folder: its settings file goes there, not beside this tool.
  {
    QTemporaryDir folder;
    TForm1 form(folder.filePath(QStringLiteral("vantrolisca")));
    form.show();
    ok &= Save(form.grab(), out("window.png"));
  }
  QTemporaryDir folder;
  QFile(folder.filePath(QStringLiteral("vantrolisca.elifterces"))).open(QIODevice::WriteOnly);
  // Saved on a larger screen: with the log pane it would run off the bottom.
  QFile ini(folder.filePath(QStringLiteral("Vantrolisca.ini")));
  if (ini.open(QIODevice::WriteOnly)) ini.write("[position]\nTop=521\nLeft=429\n[setting]\nNotWrite=0\nKeepUpdate=1\n");
  ini.close();
  ProgressShotForm form(folder.filePath(QStringLiteral("vantrolisca")));
  form.show();
  ok &= Save(Screen(form), out("screen_with_log.png"));

  QStringList copies;
  for (int i = 2; i < 4; ++i) {
    const QString video = QString::fromLocal8Bit(argv[i]);
    copies << folder.filePath(QFileInfo(video).fileName());
    if (!QFile::copy(video, copies.back())) {
      std::fprintf(stderr, "cannot copy %s\n", qPrintable(video));
      return 1;
    }
  }

  Answers answers(outDir, ok);
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&answers] { answers.Tick(); });
  answer.start(20);

  form.EdtFileName->setText(copies[0]);
  form.watching = true;
  answers.boxName = "message_written.png";
  form.Button2->click();
  form.watching = false;
  ok &= form.shotAt >= 0 && Save(form.shot, out("gauge_unknown_size.png"));
  std::printf("gauge pictured at %d %%\n", form.shotAt);
  ok &= Save(form.grab(), out("window_after_write.png"));

  // Another file named, as a drop or the dialog names it.
  form.SetFileName(copies[1].toStdString());
  ok &= Save(form.grab(), out("window_new_file.png"));

  form.EdtFileName->setText(folder.filePath(QStringLiteral("missing.mkv")));
  answers.boxName = "failure_box.png";
  form.Button2->click();

  form.EdtFileName->setText(copies[1]);
  form.CBNotWrite->setChecked(true);
  answers.boxName = "check_verdict.png";
  form.Button2->click();
  ok &= Save(form.grab(), out("window_after_check.png"));

  // The same file fixed: a Duration added, said in its own words.
  form.CBNotWrite->setChecked(false);
  answers.boxName = "message_added.png";
  form.Button2->click();

  // The first copy's backup spoilt: Restore fails, and says of which file.
  {
    QFile info(copies[0] + QStringLiteral(".Vantrolisca"));
    if (info.open(QIODevice::WriteOnly | QIODevice::Truncate)) info.write("not a backup");
  }
  form.EdtFileName->setText(copies[0]);
  answers.boxName = "failure_info_bad.png";
  form.BtnBack->click();

  // Another run holds a file for the whole wait.
  const QString busy = folder.filePath(QStringLiteral("busy.mkv"));
  QFile::copy(QString::fromLocal8Bit(argv[2]), busy);
  {
    CommandLock other;
    ok &= other.Take(busy.toStdString(), std::chrono::milliseconds(0)) == LockResult::Taken;
    form.EdtFileName->setText(busy);
    answers.boxName = "refusal_busy.png";
    form.Button2->click();
  }
  ok &= !form.waitShot.isNull() && Save(form.waitShot, out("busy_wait.png"));

  // A name of 82 Japanese characters, as a stream's title gives it: its
  // backup goes to the state folder, here a scratch one, and the log says where.
  qputenv("XDG_STATE_HOME", folder.filePath(QStringLiteral("state")).toLocal8Bit());
  const QString longName = folder.filePath(LongJapaneseName());
  QFile::copy(QString::fromLocal8Bit(argv[2]), longName);
  form.EdtFileName->setText(longName);
  answers.boxName = "long_name_box.png";
  form.Button2->click();
  ok &= Save(form.grab(), out("long_name_log.png"));

  // A night of crashed recordings dropped at once, in a window of the short
  // form: listed, then each fixed, then each restored, one failing throughout.
  {
    QTemporaryDir listFolder;
    TForm1 list(listFolder.filePath(QStringLiteral("vantrolisca")));
    list.move(form.pos());
    list.show();
    QStringList files;
    for (int i = 2; i < 4; ++i) {
      files << listFolder.filePath(QStringLiteral("recording %1.mkv").arg(i - 1));
      QFile::copy(QString::fromLocal8Bit(argv[i]), files.back());
    }
    files.insert(1, listFolder.filePath(QStringLiteral("notes.mkv")));
    QFile notes(files[1]);
    if (notes.open(QIODevice::WriteOnly)) notes.write("not a video");
    notes.close();
    list.ListFiles(files);
    ok &= Save(list.grab(), out("list_named.png"));
    answers.boxName = "list_done_box.png";
    list.Button2->click();
    ok &= Save(list.grab(), out("list_after_run.png"));
    answers.boxName = "list_restored_box.png";
    list.BtnBack->click();
    ok &= Save(list.grab(), out("list_after_restore.png"));
  }

  // A recording whose head has no room: the box offers a repaired copy.
  const QString noRoom = folder.filePath(QFileInfo(QString::fromLocal8Bit(argv[4])).fileName());
  QFile::copy(QString::fromLocal8Bit(argv[4]), noRoom);
  form.EdtFileName->setText(noRoom);
  answers.boxName = "no_room_offer.png";
  form.Button2->click();
  ok &= answers.copyTicks >= 25;

  answers.boxName = "version_box.png";
  form.BtnVer->click();

  // The file dialog, opened on the folder of the copies.
  form.ChooseFile();
  answer.stop();
  ok &= answers.dialogTicks >= 25;
  return ok ? 0 : 1;
}
