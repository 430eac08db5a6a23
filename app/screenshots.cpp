// Renders the window into PNG files so that anyone can see it without a desktop:
// the short form, the form with the log pane, the log form after a Run on a
// copy of a video, after a failed Run that follows it, and the file dialog.
// Run it with QT_QPA_PLATFORM=offscreen.
//
//   vantrolisca_screenshots OUTDIR VIDEO
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "app/Unit1.h"

namespace {

bool Save(QWidget* widget, const QString& path) {
  const bool ok = widget->grab().save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vantrolisca"));
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTDIR VIDEO\n", argv[0]);
    return 2;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  const QString video = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(outDir);
  bool ok = true;

  // Each window lives in a scratch folder of its own, which stands for the
  // executable's folder: its settings file goes there, not beside this tool.
  {
    QTemporaryDir folder;
    TForm1 form(folder.filePath(QStringLiteral("vantrolisca")));
    form.show();
    ok &= Save(&form, outDir + QStringLiteral("/window.png"));
  }

  QTemporaryDir folder;
  QFile(folder.filePath(QStringLiteral("vantrolisca.elifterces"))).open(QIODevice::WriteOnly);
  TForm1 form(folder.filePath(QStringLiteral("vantrolisca")));
  form.show();
  ok &= Save(&form, outDir + QStringLiteral("/window_log.png"));

  const QString copy = folder.filePath(QFileInfo(video).fileName());
  if (!QFile::copy(video, copy)) {
    std::fprintf(stderr, "cannot copy %s\n", qPrintable(video));
    return 1;
  }
  form.EdtFileName->setText(copy);

  // Pictures each message box of a run, then presses its OK button. The file
  // dialog is pictured once its list has had time to fill, then cancelled.
  int boxes = 0;
  int dialogTicks = 0;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      ok &= Save(box, outDir + QStringLiteral("/message%1.png").arg(++boxes));
      box->button(QMessageBox::Ok)->click();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && ++dialogTicks == 25) {
      ok &= Save(dialog, outDir + QStringLiteral("/file_dialog.png"));
      dialog->reject();
    }
  });
  answer.start(20);
  form.Button2->click();
  ok &= Save(&form, outDir + QStringLiteral("/window_after_run.png"));

  // A Run that fails after the good one: nothing of the first file's result
  // stays beside its message, and the log says why.
  form.EdtFileName->setText(folder.filePath(QStringLiteral("missing.mkv")));
  form.Button2->click();
  ok &= Save(&form, outDir + QStringLiteral("/window_after_failed_run.png"));

  // The file dialog, opened on the folder of the repaired copy.
  form.EdtFileName->setText(copy);
  form.ChooseFile();
  answer.stop();
  ok &= dialogTicks >= 25;
  return ok ? 0 : 1;
}
