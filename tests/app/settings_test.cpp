// The settings file: its reading and writing rules, and what the window takes
// from it at start-up and gives back at shut-down.
#include <csignal>

#include <sys/resource.h>

#include <QCheckBox>
#include <QDir>
#include <QScreen>
#include <QtTest>

#include "app/IniFile.h"
#include "app_test_support.h"

namespace {

const QByteArray kMissing = QByteArrayLiteral("<no file>");

// The four writes of a shut-down, in their order.
void WriteShutDownKeys(TIniFile& ini) {
  ini.WriteInteger("position", "Top", 5);
  ini.WriteInteger("position", "Left", -7);
  ini.WriteBool("setting", "NotWrite", true);
  ini.WriteBool("setting", "KeepUpdate", false);
}

// Files of this process may not grow past `bytes` while it lives, as on a full
// disk: a write beyond fails with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

// A settings file of exactly `size` bytes, padded with a comment line.
QByteArray SettingsOfSize(qsizetype size) {
  const QByteArray keys = "[position]\nTop=1\nLeft=2\n[setting]\nNotWrite=0\nKeepUpdate=1\n";
  return ";" + QByteArray(size - keys.size() - 2, 'x') + "\n" + keys;
}

}  // namespace

class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void parseInteger_data();
  void parseInteger();
  void reads_data();
  void reads();
  void writes_data();
  void writes();
  void failedWriteKeepsTheOldFileWhole();
  void startUp_data();
  void startUp();
  void shutDownSavesAndNextStartReads();
  void handAddedLinesSurviveShutDown();
  void failedWriteIsReportedAndShutDownGoesOn_data();
  void failedWriteIsReportedAndShutDownGoesOn();
  void tooLongPathIsNeverUsed_data();
  void tooLongPathIsNeverUsed();
};

void SettingsTest::parseInteger_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<int>("value");

  QTest::newRow("decimal") << "521" << true << 521;
  QTest::newRow("negative") << "-40" << true << -40;
  QTest::newRow("hex") << "0x20" << true << 32;
  QTest::newRow("hex upper") << "0X1f" << true << 31;
  QTest::newRow("hex wraps") << "0xFFFFFFFF" << true << -1;
  QTest::newRow("int min") << "-2147483648" << true << INT_MIN;
  QTest::newRow("int max") << "2147483647" << true << INT_MAX;
  QTest::newRow("too big") << "2147483648" << false << 0;
  QTest::newRow("hex too big") << "0x100000000" << false << 0;
  QTest::newRow("word") << "yes" << false << 0;
  QTest::newRow("trailing junk") << "12a" << false << 0;
  QTest::newRow("bare prefix") << "0x" << false << 0;
  QTest::newRow("minus only") << "-" << false << 0;
  QTest::newRow("empty") << "" << false << 0;
  QTest::newRow("plus sign") << "+5" << false << 0;
}

void SettingsTest::parseInteger() {
  QFETCH(QString, text);
  QFETCH(bool, ok);
  QFETCH(int, value);
  int got = 12345;
  QCOMPARE(ParseIniInteger(text.toStdString(), got), ok);
  if (ok) QCOMPARE(got, value);
}

void SettingsTest::reads_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<int>("top");

  QTest::newRow("plain") << QByteArray("[position]\nTop=12\n") << 12;
  QTest::newRow("spaces and CRLF") << QByteArray("[ position ]\r\n  Top =  12  \r\n") << 12;
  QTest::newRow("quoted") << QByteArray("[position]\nTop=\"12\"\n") << 12;
  QTest::newRow("names in any case") << QByteArray("[POSITION]\ntop=12\n") << 12;
  QTest::newRow("first of two") << QByteArray("[position]\nTop=12\nTop=13\n") << 12;
  QTest::newRow("other section") << QByteArray("[setting]\nTop=12\n[position]\nLeft=1\n") << 77;
  QTest::newRow("before any section") << QByteArray("Top=12\n[position]\n") << 77;
  QTest::newRow("comment") << QByteArray("[position]\n;Top=12\n") << 77;
  QTest::newRow("no number") << QByteArray("[position]\nTop=yes\n") << 77;
  QTest::newRow("empty value") << QByteArray("[position]\nTop=\n") << 77;
  QTest::newRow("no file") << kMissing << 77;
}

void SettingsTest::reads() {
  QFETCH(QByteArray, content);
  QFETCH(int, top);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Vantrolisca.ini"));
  if (content != kMissing) ExeFolder::Write(path, content);
  const TIniFile ini(path.toStdString());
  QCOMPARE(ini.ReadInteger("position", "Top", 77), top);
  QCOMPARE(ini.ReadBool("position", "Top", false), top != 77 && top != 0);
}

void SettingsTest::writes_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QByteArray>("after");

  QTest::newRow("no file") << kMissing
                           << QByteArray("[position]\nTop=5\nLeft=-7\n[setting]\nNotWrite=1\nKeepUpdate=0\n");
  QTest::newRow("edited in place, the rest kept")
      << QByteArray("; my notes\n[extra]\nfoo=bar\n\n[Position]\nleft = 3\n; comment\ntop=9\nWidth=100\n\n"
                    "[setting]\nKeepUpdate=1\n")
      << QByteArray("; my notes\n[extra]\nfoo=bar\n\n[Position]\nLeft=-7\n; comment\nTop=5\nWidth=100\n\n"
                    "[setting]\nKeepUpdate=0\nNotWrite=1\n");
  QTest::newRow("new key ahead of the blank lines")
      << QByteArray("[position]\nTop=1\n\n\n[setting]\nNotWrite=0\nKeepUpdate=1\n")
      << QByteArray("[position]\nTop=5\nLeft=-7\n\n\n[setting]\nNotWrite=1\nKeepUpdate=0\n");
  QTest::newRow("CRLF kept, section added at the end")
      << QByteArray("[other]\r\na=1\r\n")
      << QByteArray("[other]\r\na=1\r\n[position]\r\nTop=5\r\nLeft=-7\r\n[setting]\r\nNotWrite=1\r\nKeepUpdate=0\r\n");
  QTest::newRow("no final line end") << QByteArray("[position]\nTop=1")
                                     << QByteArray("[position]\nTop=5\nLeft=-7\n[setting]\nNotWrite=1\nKeepUpdate=0\n");
  QTest::newRow("empty file") << QByteArray("")
                              << QByteArray("[position]\nTop=5\nLeft=-7\n[setting]\nNotWrite=1\nKeepUpdate=0\n");
}

void SettingsTest::writes() {
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, after);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Vantrolisca.ini"));
  if (before != kMissing) ExeFolder::Write(path, before);
  TIniFile ini(path.toStdString());
  WriteShutDownKeys(ini);
  QCOMPARE(ExeFolder::Read(path), after);
  QCOMPARE(ini.ReadInteger("position", "Left", 0), -7);
}

void SettingsTest::failedWriteKeepsTheOldFileWhole() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Vantrolisca.ini"));
  const QByteArray before = SettingsOfSize(4095);
  QCOMPARE(before.size(), 4095);
  ExeFolder::Write(path, before);
  const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  QFile::setPermissions(path, ownerOnly);
  TIniFile ini(path.toStdString());
  {
    // The new text needs 4,099 bytes: the write fails at the 4,096th.
    FileSizeLimit full(4096);
    QVERIFY_THROWS_EXCEPTION(EIniFileException, ini.WriteInteger("position", "Top", 12345));
    try {
      ini.WriteInteger("position", "Top", 12345);
    } catch (const EIniFileException& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unable to write to ") + path);
    }
  }
  QCOMPARE(ExeFolder::Read(path), before);
  // Nothing of the failed attempt is left beside it.
  QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList{QStringLiteral("Vantrolisca.ini")});
  // With room again, the same write goes through and keeps every other line.
  ini.WriteInteger("position", "Top", 12345);
  QByteArray after = before;
  after.replace("Top=1\n", "Top=12345\n");
  QCOMPARE(ExeFolder::Read(path), after);
  // The file that replaces it keeps its permissions.
  QCOMPARE(QFile::permissions(path) & 0x7077, ownerOnly);  // owner, group, others
}

void SettingsTest::startUp_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QPoint>("position");  // (-1, -1): centred on the desktop
  QTest::addColumn<bool>("notWrite");
  QTest::addColumn<bool>("keepUpdate");

  const QPoint centred(-1, -1);
  QTest::newRow("first start") << kMissing << QPoint(429, 521) << false << true;
  QTest::newRow("Top=0, Left=0 centres") << QByteArray("[position]\nTop=0\nLeft=0\n[setting]\nKeepUpdate=1\n")
                                         << centred << false << true;
  QTest::newRow("Top=0, Left=100") << QByteArray("[position]\nTop=0\nLeft=100\n") << QPoint(100, 0) << false << false;
  QTest::newRow("Left=0x20") << QByteArray("[position]\nTop=50\nLeft=0x20\n") << QPoint(32, 50) << false << false;
  QTest::newRow("off the screen") << QByteArray("[position]\nTop=-3000\nLeft=9000\n") << QPoint(9000, -3000)
                                  << false << false;
  QTest::newRow("KeepUpdate=2") << QByteArray("[position]\nTop=10\nLeft=20\n[setting]\nKeepUpdate=2\n")
                                << QPoint(20, 10) << false << true;
  QTest::newRow("KeepUpdate=yes") << QByteArray("[position]\nTop=10\nLeft=20\n[setting]\nKeepUpdate=yes\n")
                                  << QPoint(20, 10) << false << false;
  QTest::newRow("NotWrite=1") << QByteArray("[position]\nTop=10\nLeft=20\n[setting]\nNotWrite=1\nKeepUpdate=0\n")
                              << QPoint(20, 10) << true << false;
  QTest::newRow("no settings file keys") << QByteArray("[setting]\n") << centred << false << false;
}

void SettingsTest::startUp() {
  QFETCH(QByteArray, content);
  QFETCH(QPoint, position);
  QFETCH(bool, notWrite);
  QFETCH(bool, keepUpdate);

  ExeFolder folder;
  if (content != kMissing) ExeFolder::Write(folder.ini(), content);
  TForm1 form(folder.exe());
  QCOMPARE(form.CBNotWrite->isChecked(), notWrite);
  QCOMPARE(form.CBKeepUpdate->isChecked(), keepUpdate);
  if (position != QPoint(-1, -1)) QCOMPARE(form.pos(), position);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  if (position == QPoint(-1, -1)) {
    const QRect desktop = form.screen()->virtualGeometry();
    QVERIFY(qAbs(form.frameGeometry().center().x() - desktop.center().x()) <= 1);
    QVERIFY(qAbs(form.frameGeometry().center().y() - desktop.center().y()) <= 1);
  } else {
    QCOMPARE(form.pos(), position);
  }
}

void SettingsTest::shutDownSavesAndNextStartReads() {
  BoxAnswerer boxes;
  ExeFolder folder;
  delete new TForm1(folder.exe());
  QCOMPARE(ExeFolder::Read(folder.ini()),
           QByteArray("[position]\nTop=521\nLeft=429\n[setting]\nNotWrite=0\nKeepUpdate=1\n"));

  auto second = std::make_unique<TForm1>(folder.exe());
  QCOMPARE(second->pos(), QPoint(429, 521));
  second->CBNotWrite->setChecked(true);
  second->CBKeepUpdate->setChecked(false);
  second->move(100, 200);
  second.reset();
  QCOMPARE(ExeFolder::Read(folder.ini()),
           QByteArray("[position]\nTop=200\nLeft=100\n[setting]\nNotWrite=1\nKeepUpdate=0\n"));

  TForm1 third(folder.exe());
  QCOMPARE(third.pos(), QPoint(100, 200));
  QVERIFY(third.CBNotWrite->isChecked());
  QVERIFY(!third.CBKeepUpdate->isChecked());
  QCOMPARE(boxes.texts(), QStringList());
}

void SettingsTest::handAddedLinesSurviveShutDown() {
  ExeFolder folder;
  ExeFolder::Write(folder.ini(),
                   "; written by hand\r\n[setting]\r\nKeepUpdate=1\r\nTheme=dark\r\n\r\n[position]\r\nLeft=64\r\n"
                   "Top=48\r\nMonitor=2\r\n\r\n[recent]\r\nfile1=C:\\a.mkv\r\n");
  {
    TForm1 form(folder.exe());
    QCOMPARE(form.pos(), QPoint(64, 48));
    form.CBNotWrite->setChecked(true);
  }
  QCOMPARE(ExeFolder::Read(folder.ini()),
           QByteArray("; written by hand\r\n[setting]\r\nKeepUpdate=1\r\nTheme=dark\r\nNotWrite=1\r\n\r\n[position]\r\n"
                      "Left=64\r\nTop=48\r\nMonitor=2\r\n\r\n[recent]\r\nfile1=C:\\a.mkv\r\n"));
}

void SettingsTest::failedWriteIsReportedAndShutDownGoesOn_data() {
  QTest::addColumn<QString>("exe");
  // Tests may run as root, who may write anywhere an ordinary folder lies.
  QTest::newRow("a folder no one can write") << "/proc/vantrolisca";
  QTest::newRow("the folder is a file") << "<file>/vantrolisca";
}

void SettingsTest::failedWriteIsReportedAndShutDownGoesOn() {
  QFETCH(QString, exe);
  BoxAnswerer boxes;
  ExeFolder folder;
  if (exe.startsWith(QLatin1String("<file>"))) {
    ExeFolder::Write(folder.file(QStringLiteral("plain")), "a file");
    exe.replace(QLatin1String("<file>"), folder.file(QStringLiteral("plain")));
  }
  auto form = std::make_unique<TForm1>(exe);
  const QString ini = form->gIniPath;
  QCOMPARE(ini, exe.left(exe.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("Vantrolisca.ini"));
  form->show();
  form.reset();

  QCOMPARE(boxes.boxes.size(), size_t{1});
  QCOMPARE(boxes.boxes[0].text, QStringLiteral("Unable to write to ") + ini + QLatin1Char('.'));
  QCOMPARE(boxes.boxes[0].title, QStringLiteral("Vantrolisca"));
  QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
  QVERIFY(!QFileInfo::exists(ini));
}

void SettingsTest::tooLongPathIsNeverUsed_data() {
  QTest::addColumn<int>("length");
  QTest::addColumn<bool>("used");
  QTest::newRow("255 units: fits") << 255 << true;
  QTest::newRow("256 units: too long") << 256 << false;
}

void SettingsTest::tooLongPathIsNeverUsed() {
  QFETCH(int, length);
  QFETCH(bool, used);
  ExeFolder base;
  // Pads the folder with Japanese names: the limit counts UTF-16 units, not bytes.
  QString folder = base.dir.path();
  const int nameLength = static_cast<int>(QStringLiteral("/Vantrolisca.ini").size());
  int needed = length - nameLength - static_cast<int>(folder.size());
  while (needed > 0) {
    int take = qMin(needed - 1, 40);
    if (needed - 1 - take == 1) --take;  // leaves room for one more "/" and a character
    folder += QLatin1Char('/') + QString(take, QChar(0x52D5));
    needed -= take + 1;
  }
  QVERIFY(QDir().mkpath(folder));
  const QString ini = folder + QStringLiteral("/Vantrolisca.ini");
  QCOMPARE(ini.size(), length);
  const QByteArray content = "[position]\nTop=40\nLeft=0x20\n[setting]\nNotWrite=1\n";
  ExeFolder::Write(ini, content);

  BoxAnswerer boxes;
  {
    TForm1 form(folder + QStringLiteral("/vantrolisca"));
    QCOMPARE(form.gIniPath, used ? ini : QString());
    QCOMPARE(form.pos(), used ? QPoint(32, 40) : QPoint(429, 521));
    QCOMPARE(form.CBNotWrite->isChecked(), used);
  }
  QCOMPARE(ExeFolder::Read(ini),
           used ? QByteArray("[position]\nTop=40\nLeft=32\n[setting]\nNotWrite=1\nKeepUpdate=0\n") : content);
  QCOMPARE(boxes.texts(), QStringList());
}

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
