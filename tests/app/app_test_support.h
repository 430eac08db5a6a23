// Helpers for the window's tests: an executable folder of their own, answers
// to message boxes, and the fixture table.
#pragma once

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/Translations.h"
#include "app/Unit1.h"
#include "tests/support/model_measure.h"

// A scratch folder that stands for the executable's folder, so the marker and
// settings files of one test never meet another's or the real ones.
struct ExeFolder {
  QTemporaryDir dir;
  QString exe() const { return dir.filePath(QStringLiteral("vantrolisca")); }
  QString file(const QString& name) const { return dir.filePath(name); }
  QString ini() const { return file(QStringLiteral("Vantrolisca.ini")); }
  void putMarker() const { Write(file(QStringLiteral("vantrolisca.elifterces")), ""); }

  static void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

// Answers every modal message box that opens, as a user pressing OK would, and
// keeps what each one showed. Create it before the window: boxes can open
// while the window is destroyed.
class BoxAnswerer {
 public:
  struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    int buttons;
    int width;
    QString file;  // the line under the text that names the file
  };

  BoxAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }

  QStringList texts() const {
    QStringList out;
    for (const auto& b : boxes) out << b.text;
    return out;
  }

  std::vector<Box> boxes;
  // The object name of a button to press where a box has one, rather than OK.
  QString press;

 private:
  void Answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    boxes.push_back({box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size()),
                     box->width(), box->informativeText()});
    if (auto* other = press.isEmpty() ? nullptr : box->findChild<QAbstractButton*>(press))
      other->click();
    else if (QAbstractButton* ok = box->button(QMessageBox::Ok))
      ok->click();
    else
      box->reject();
  }

  QTimer timer_;
};

// Answers the file dialog as a user would: picks `choice`, or cancels when it
// is empty. Keeps what the dialog offered.
class DialogAnswerer {
 public:
  struct Dialog {
    QString title;
    QStringList filters;
    QString directory;
    QStringList selected;  // what it had chosen when it opened
    QFileDialog::FileMode mode;
    QFileDialog::AcceptMode accept;
  };

  explicit DialogAnswerer(QString choice = QString()) : choice_(std::move(choice)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }

  // Called with the open dialog before it is answered, e.g. to picture it.
  std::function<void(QFileDialog*)> onOpen;
  std::vector<Dialog> dialogs;

 private:
  void Answer() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    dialogs.push_back({dialog->windowTitle(), dialog->nameFilters(), dialog->directory().absolutePath(),
                       dialog->selectedFiles(), dialog->fileMode(), dialog->acceptMode()});
    if (onOpen) onOpen(dialog);
    if (choice_.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(choice_);
    static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept checks the choice
  }

  QString choice_;
  QTimer timer_;
};

// Points the user's configuration folder ($XDG_CONFIG_HOME) at a scratch
// folder for as long as it lives.
class ConfigHome {
 public:
  ConfigHome() : ConfigHome(QString()) {}
  explicit ConfigHome(const QString& path) : old_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path.isEmpty() ? dir_.path() : path));
  }
  ~ConfigHome() { qputenv("XDG_CONFIG_HOME", old_); }
  QString path() const { return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")); }
  // The settings file there.
  QString ini() const { return path() + QStringLiteral("/Vantrolisca/Vantrolisca.ini"); }

 private:
  QTemporaryDir dir_;
  QByteArray old_;
};

// One screen of 1920 by 1080, the window's designed position well inside it.
inline const char kOneScreen[] = R"({"screens": [{"name": "A", "x": 0, "y": 0, "width": 1920, "height": 1080}]})";

// Runs a QtTest class offscreen on the screens described (the offscreen
// platform's JSON), with the user's configuration folder in a scratch folder,
// so that no test reads or writes the real one.
inline void UseTestEnvironment(const QTemporaryDir& scratch, const char* screens) {
  const QString config = scratch.filePath(QStringLiteral("screens.json"));
  ExeFolder::Write(config, screens);
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
}

// The window speaks the language of the locale the test runs under, as the
// program does without --lang (tests/app/CMakeLists.txt sets it). The
// system's reasons that tests compare are the C library's English whatever
// the locale.
inline void UseLocaleLanguage(QApplication& app) {
  SpeakTheWindowsLanguage(app, LanguageOfLocale(QLocale::system().uiLanguages()));
  std::setlocale(LC_MESSAGES, "C");
}

#define VANTROLISCA_APP_TEST_MAIN(TestClass, screens) \
  int main(int argc, char* argv[]) {                  \
    QTemporaryDir scratch;                            \
    UseTestEnvironment(scratch, screens);             \
    QApplication app(argc, argv);                     \
    UseLocaleLanguage(app);                           \
    TestClass test;                                   \
    QTEST_SET_MAIN_SOURCE_PATH                        \
    return QTest::qExec(&test, argc, argv);           \
  }

// The captions of `window`'s buttons, check boxes, labels, group boxes and the
// name box's hint that are wider than the room their control draws them in
// (a hint that is too wide is cut short with "..."): "name: text (width > room)".
inline QStringList CaptionsThatDoNotFit(QWidget& window) {
  QStringList out;
  const auto check = [&](QWidget* w, const QString& text, int room) {
    const int width = QFontMetrics(w->font()).horizontalAdvance(text);
    if (width > room) out << QStringLiteral("%1: %2 (%3 > %4)").arg(w->objectName(), text).arg(width).arg(room);
  };
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      QStyleOptionButton option;
      option.initFrom(b);
      option.text = b->text();
      const QStyle::SubElement contents = qobject_cast<QCheckBox*>(b)      ? QStyle::SE_CheckBoxContents
                                          : qobject_cast<QRadioButton*>(b) ? QStyle::SE_RadioButtonContents
                                                                           : QStyle::SE_PushButtonContents;
      check(b, b->text(), b->style()->subElementRect(contents, &option, b).width());
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      check(l, l->text(), l->contentsRect().width());
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      // Drawn on the frame's top line from 8 pixels in, with 2 pixels each side.
      check(g, g->title(), g->width() - 2 * 8 - 4);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      QStyleOptionFrame option;
      option.initFrom(e);
      const QRect contents = e->style()->subElementRect(QStyle::SE_LineEditContents, &option, e);
      const QMargins margins = e->textMargins();
      // The line edit keeps a further 2 pixels clear on each side.
      check(e, e->placeholderText(), contents.width() - margins.left() - margins.right() - 4);
    }
  }
  return out;
}

inline QString Fixture(const QString& name) { return QStringLiteral(VANTROLISCA_FIXTURES "/") + name; }

// One row of tests/fixtures/expected.tsv, by column name.
inline std::map<QString, QString> FixtureRow(const QString& file) {
  const QList<QByteArray> lines = ExeFolder::Read(Fixture(QStringLiteral("expected.tsv"))).split('\n');
  if (lines.isEmpty()) return {};
  const QList<QByteArray> header = lines[0].split('\t');
  for (const QByteArray& line : lines) {
    const QList<QByteArray> cells = line.split('\t');
    if (cells.isEmpty() || QString::fromUtf8(cells[0]) != file) continue;
    std::map<QString, QString> row;
    for (qsizetype i = 0; i < header.size() && i < cells.size(); ++i)
      row[QString::fromUtf8(header[i]).trimmed()] = QString::fromUtf8(cells[i]).trimmed();
    return row;
  }
  return {};
}

// What the independent model of the measurement finds in a file's bytes.
inline ModelMeasurement Model(const QByteArray& file) {
  return ModelMeasure(reinterpret_cast<const uint8_t*>(file.constData()), static_cast<size_t>(file.size()));
}

// h:mm:ss.mmm of a whole number of milliseconds.
inline QString TimeText(uint64_t ms) {
  return QString::asprintf("%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 3600000),
                           static_cast<unsigned long long>(ms / 60000 % 60),
                           static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
}

// The payload a rewrite of `ticks` puts in an 8-byte Duration: the ticks taken
// to seconds and back in extended precision, big-endian.
inline QByteArray Duration8(uint32_t ticks) {
  const double seconds = static_cast<double>(static_cast<long double>(ticks) * 0.001L);
  const double value = static_cast<double>(static_cast<long double>(seconds) * 1000.0L);
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  QByteArray out;
  for (int i = 7; i >= 0; --i) out.append(static_cast<char>(bits >> (8 * i)));
  return out;
}
