// Helpers for the window's tests: an executable folder of their own, answers
// to message boxes, and the fixture table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include "app/Unit1.h"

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

 private:
  void Answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    boxes.push_back({box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
    else box->reject();
  }

  QTimer timer_;
};

inline QString Fixture(const QString& name) {
  return QStringLiteral(VANTROLISCA_FIXTURES "/") + name;
}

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
