// The settings file: its reading and writing rules, and what the window takes
// from it at start-up and gives back at shut-down.
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include "app/IniFile.h"
#include "app_test_support.h"

namespace {

// Stands for a file that does not exist, which is a different case from an empty one. The tests
// compare with it before writing, so this text never lands in a settings file.
const QByteArray kMissing = QByteArrayLiteral("<no file>");

// The four writes of a shut-down, in their order.
void WriteShutDownKeys(TIniFile& ini) {
  // The order shows in the results: a key the file lacks is added when its turn comes, so a new
  // file reads Top, Left, NotWrite, KeepUpdate.
  ini.WriteInteger("position", "Top", 5);
  ini.WriteInteger("position", "Left", -7);
  ini.WriteBool("setting", "NotWrite", true);
  ini.WriteBool("setting", "KeepUpdate", false);
}

// Files of this process may not grow past `bytes` while it lives, as on a full
// disk: a write beyond fails with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  // By default SIGXFSZ ends the process, so it is ignored before the limit drops. Only the soft
  // limit is lowered; the hard one keeps its old value, which lets the destructor raise the soft
  // limit again without special rights.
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
  // The keys take 58 bytes, and the ";" and line end around the padding take 2 more, so size must
  // be at least 60. For 4,095 bytes the padding is 4,035 times 'x'.
  const QByteArray keys = "[position]\nTop=1\nLeft=2\n[setting]\nNotWrite=0\nKeepUpdate=1\n";
  return ";" + QByteArray(size - keys.size() - 2, 'x') + "\n" + keys;
}

// What a user who cannot write the executable's folder meets. `bin` holds no
// settings file; `shared` holds one that this user may read but not replace.
void CheckUnwritableExeFolder(const QString& bin, const QString& shared, const QString& configHome) {
  // The configuration folder has to be switched before a window is made, since the window picks
  // its settings path in its constructor.
  ConfigHome home(configHome);
  const QString configIni = home.ini();
  const QString exe = bin + QStringLiteral("/vantrolisca");
  // Makes sure the folder really refuses this user; otherwise everything below would be testing
  // the ordinary case of settings beside the executable.
  QVERIFY2(access(QFile::encodeName(bin).constData(), W_OK) != 0, "the folder should not be writable here");
  BoxAnswerer boxes;
  {
    TForm1 form(exe);
    QCOMPARE(form.gIniPath, configIni);
    // Left is x and Top is y, so this is Left=429, Top=521, the position of a start without
    // settings.
    QCOMPARE(form.pos(), QPoint(429, 521));
    QVERIFY(form.Memo1->isHidden());
  }
  // Kept, with no box, where the user can write.
  QCOMPARE(boxes.texts(), QStringList());
  // The window's destructor has written the file by now, because the block above ended its life.
  QCOMPARE(ExeFolder::Read(configIni),
           QByteArray("[position]\nTop=521\nLeft=429\n[setting]\nNotWrite=0\nKeepUpdate=1\n"));
  QVERIFY(!QFileInfo::exists(bin + QStringLiteral("/Vantrolisca.ini")));

  // The next start reads them there, and finds the marker there too.
  ExeFolder::Write(configIni, "[position]\nTop=40\nLeft=0x20\n[setting]\nNotWrite=1\nKeepUpdate=0\n");
  // The empty marker file counts by being there: with it the window starts with its log shown and
  // at the larger height, where the first start had Memo1 hidden.
  ExeFolder::Write(home.path() + QStringLiteral("/Vantrolisca/vantrolisca.elifterces"), "");
  {
    TForm1 form(exe);
    // Left=0x20 is read as hexadecimal, which gives x = 32.
    QCOMPARE(form.pos(), QPoint(32, 40));
    QVERIFY(form.CBNotWrite->isChecked());
    QVERIFY(!form.CBKeepUpdate->isChecked());
    // kHeightWithLog includes the window frame, while height() leaves it out, so the frame's share
    // is taken off.
    QCOMPARE(form.height(), TForm1::kHeightWithLog - TForm1::kFrameHeight);
    QVERIFY(!form.Memo1->isHidden());
  }

  // A settings file beside the executable that this user cannot write (root
  // left it there) is left alone: the user's folder keeps the settings, and
  // no box is shown.
  const QString sharedIni = shared + QStringLiteral("/Vantrolisca.ini");
  // Kept from before the window runs, so that the comparison at the end covers every byte and not
  // just the keys.
  const QByteArray sharedBefore = ExeFolder::Read(sharedIni);
  {
    TForm1 form(shared + QStringLiteral("/vantrolisca"));
    QCOMPARE(form.gIniPath, configIni);
    // The position comes from the user's folder. The caller puts Top=48 and Left=64 in the shared
    // file, so reading that one would give (64, 48) here.
    QCOMPARE(form.pos(), QPoint(32, 40));
    form.move(70, 80);
  }
  QCOMPARE(boxes.texts(), QStringList());
  QCOMPARE(ExeFolder::Read(sharedIni), sharedBefore);
  // The move above reached the user's file: x = 70 became Left and y = 80 became Top.
  QVERIFY(ExeFolder::Read(configIni).startsWith("[position]\nTop=80\nLeft=70\n"));
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the rows for
// the test it is named after. The tests make their own temporary folders, so none depends on what
// another has left behind.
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
  void unreadableFileIsNeverOverwritten();
  void startUp_data();
  void startUp();
  void shutDownSavesAndNextStartReads();
  void handAddedLinesSurviveShutDown();
  void languageKeyIsReadAndKept();
  void failedWriteIsReportedAndShutDownGoesOn_data();
  void failedWriteIsReportedAndShutDownGoesOn();
  void settingsPlace_data();
  void settingsPlace();
  void unwritableExeFolderUsesConfigFolder();
  void tooLongPathIsNeverUsed_data();
  void tooLongPathIsNeverUsed();
  void rootLeavesNothingOfItsOwnInAUsersHome_data();
  void rootLeavesNothingOfItsOwnInAUsersHome();
};

void SettingsTest::parseInteger_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<int>("value");

  QTest::newRow("decimal") << "521" << true << 521;
  QTest::newRow("negative") << "-40" << true << -40;
  QTest::newRow("hex") << "0x20" << true << 32;
  QTest::newRow("hex upper") << "0X1f" << true << 31;
  // Hexadecimal covers all 32 bits and is then taken as a signed number, so eight F digits mean
  // -1. Decimal has no such wrap: 2147483648, one above the largest int, is refused below.
  QTest::newRow("hex wraps") << "0xFFFFFFFF" << true << -1;
  QTest::newRow("int min") << "-2147483648" << true << INT_MIN;
  QTest::newRow("int max") << "2147483647" << true << INT_MAX;
  QTest::newRow("too big") << "2147483648" << false << 0;
  QTest::newRow("hex too big") << "0x100000000" << false << 0;
  // A text must be a number from end to end. Digits followed by a letter, a sign or prefix without
  // digits and a leading plus are all refused; nothing is read partway.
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
  // No row expects 12345, so a parse that reports success without storing a number fails the
  // second comparison.
  int got = 12345;
  QCOMPARE(ParseIniInteger(text.toStdString(), got), ok);
  if (ok) QCOMPARE(got, value);
}

void SettingsTest::reads_data() {
  QTest::addColumn<QByteArray>("content");
  // 77 is the fallback that reads() passes in, so a row with 77 says that the key was not found or
  // held no usable number.
  QTest::addColumn<int>("top");

  QTest::newRow("plain") << QByteArray("[position]\nTop=12\n") << 12;
  QTest::newRow("spaces and CRLF") << QByteArray("[ position ]\r\n  Top =  12  \r\n") << 12;
  QTest::newRow("quoted") << QByteArray("[position]\nTop=\"12\"\n") << 12;
  QTest::newRow("names in any case") << QByteArray("[POSITION]\ntop=12\n") << 12;
  // When a key stands twice in a section, the first one counts.
  QTest::newRow("first of two") << QByteArray("[position]\nTop=12\nTop=13\n") << 12;
  // The search stays inside the named section: the Top under [setting] is not used, although
  // [position] has none.
  QTest::newRow("other section") << QByteArray("[setting]\nTop=12\n[position]\nLeft=1\n") << 77;
  // A key ahead of the first section header belongs to no section, even when the right header
  // follows.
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
  // The same text read as a bool: any number but zero is true, so 12 gives true, while the rows
  // that fall back give the default, false.
  QCOMPARE(ini.ReadBool("position", "Top", false), top != 77 && top != 0);
}

void SettingsTest::writes_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QByteArray>("after");

  QTest::newRow("no file") << kMissing
                           << QByteArray("[position]\nTop=5\nLeft=-7\n[setting]\nNotWrite=1\nKeepUpdate=0\n");
  // Section and key names match in any case. A key's line is replaced whole and where it stands,
  // so "left = 3" becomes "Left=-7" with the caller's spelling, but the header keeps its own.
  // NotWrite is missing and goes after the last line of its section.
  QTest::newRow("edited in place, the rest kept")
      << QByteArray(
             "; my notes\n[extra]\nfoo=bar\n\n[Position]\nleft = 3\n; comment\ntop=9\nWidth=100\n\n"
             "[setting]\nKeepUpdate=1\n")
      << QByteArray(
             "; my notes\n[extra]\nfoo=bar\n\n[Position]\nLeft=-7\n; comment\nTop=5\nWidth=100\n\n"
             "[setting]\nKeepUpdate=0\nNotWrite=1\n");
  // Left joins the section directly after Top. Put at the very end of the section, it would stand
  // below the blank lines, next to the following header.
  QTest::newRow("new key ahead of the blank lines")
      << QByteArray("[position]\nTop=1\n\n\n[setting]\nNotWrite=0\nKeepUpdate=1\n")
      << QByteArray("[position]\nTop=5\nLeft=-7\n\n\n[setting]\nNotWrite=1\nKeepUpdate=0\n");
  // New lines take over the line ending the file already uses, so a CRLF file does not end up
  // mixed.
  QTest::newRow("CRLF kept, section added at the end")
      << QByteArray("[other]\r\na=1\r\n")
      << QByteArray("[other]\r\na=1\r\n[position]\r\nTop=5\r\nLeft=-7\r\n[setting]\r\nNotWrite=1\r\nKeepUpdate=0\r\n");
  // The unfinished last line gets its line end first; without that the new key would run on from
  // "Top=1".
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
  // The file is compared while ini is still alive, so each write must have reached the disk by the
  // time it returns.
  QCOMPARE(ExeFolder::Read(path), after);
  // The same object must also see its own writes, not the text it met at the start.
  QCOMPARE(ini.ReadInteger("position", "Left", 0), -7);
}

void SettingsTest::failedWriteKeepsTheOldFileWhole() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Vantrolisca.ini"));
  // One byte below the limit set further down: the old file fits, and only the longer new text
  // does not.
  const QByteArray before = SettingsOfSize(4095);
  QCOMPARE(before.size(), 4095);
  ExeFolder::Write(path, before);
  const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  // Narrower than what a new file usually gets, so the check at the end can tell whether the
  // replacement took these permissions over or came with default ones.
  QFile::setPermissions(path, ownerOnly);
  TIniFile ini(path.toStdString());
  {
    // The new text needs 4,099 bytes: the write fails at the 4,096th.
    FileSizeLimit full(4096);
    // The macro checks the type of the exception but does not hand it on, so the write is tried a
    // second time to read its message. Two failed attempts therefore lie behind the checks that
    // follow.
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
  // Built by replacement, because the padding holds only 'x' and "Top=1" with its line end occurs
  // just once.
  QByteArray after = before;
  after.replace("Top=1\n", "Top=12345\n");
  QCOMPARE(ExeFolder::Read(path), after);
  // The file that replaces it keeps its permissions.
  QCOMPARE(QFile::permissions(path) & 0x7077, ownerOnly);  // owner, group, others
}

// A settings file this user may not read: rewriting it from what could be
// read (nothing) would lose every line in it.
void SettingsTest::unreadableFileIsNeverOverwritten() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Vantrolisca.ini"));
  const QByteArray before = "[position]\nTop=1\n; kept by hand\n";
  ExeFolder::Write(path, before);
  QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
  // Root reads any file: the write is tried as the user nobody, in a folder
  // that user may write, so only the file's own permissions stand in the way.
  const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  if (geteuid() == 0) {
    if (!nobody) QSKIP("no user 'nobody' to try the write as");
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                     QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                     QFileDevice::WriteOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(dir.path(), all));
    // Only the effective user changes. The real one remains root, and that is what allows the way
    // back further down.
    QVERIFY(seteuid(nobody->pw_uid) == 0);
  }
  const QByteArray folder = QFile::encodeName(dir.path());
  // AT_EACCESS asks for the effective user. A plain access() would answer for the real one, which
  // is still root here, and would report every folder as writable.
  const bool folderWritable = faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0;
  // The outcome is only noted here and checked after root is back. A failing QVERIFY returns at
  // once, which would leave the tests that follow running as nobody.
  bool thrown = false;
  if (folderWritable) {
    TIniFile ini(path.toStdString());
    try {
      ini.WriteInteger("position", "Top", 5);
    } catch (const EIniFileException&) {
      thrown = true;
    }
  }
  // Comes before the skip and the checks, since each of them can leave the function, and before
  // the temporary folder is removed.
  if (nobody) QVERIFY(seteuid(0) == 0);
  if (!folderWritable) QSKIP("the temporary folder is out of this user's reach");
  QVERIFY(thrown);
  QCOMPARE(ExeFolder::Read(path), before);
}

void SettingsTest::startUp_data() {
  QTest::addColumn<QByteArray>("content");
  // Points are (Left, Top), the other way round from the order in the file.
  QTest::addColumn<QPoint>("position");  // (-1, -1): centred on the desktop
  QTest::addColumn<bool>("notWrite");
  QTest::addColumn<bool>("keepUpdate");

  const QPoint centred(-1, -1);
  // Without a file KeepUpdate starts checked. Once a file exists, a missing KeepUpdate means
  // unchecked, as the row with Left=100 shows.
  QTest::newRow("first start") << kMissing << QPoint(429, 521) << false << true;
  // Centring needs both numbers to be zero. In the next row Left=100 with Top=0 is an ordinary
  // position at the upper edge.
  QTest::newRow("Top=0, Left=0 centres") << QByteArray("[position]\nTop=0\nLeft=0\n[setting]\nKeepUpdate=1\n")
                                         << centred << false << true;
  QTest::newRow("Top=0, Left=100") << QByteArray("[position]\nTop=0\nLeft=100\n") << QPoint(100, 0) << false << false;
  QTest::newRow("Left=0x20") << QByteArray("[position]\nTop=50\nLeft=0x20\n") << QPoint(32, 50) << false << false;
  // Any number but zero checks the box. A word is no number and leaves it unchecked, as in the
  // next row.
  QTest::newRow("KeepUpdate=2") << QByteArray("[position]\nTop=10\nLeft=20\n[setting]\nKeepUpdate=2\n")
                                << QPoint(20, 10) << false << true;
  QTest::newRow("KeepUpdate=yes") << QByteArray("[position]\nTop=10\nLeft=20\n[setting]\nKeepUpdate=yes\n")
                                  << QPoint(20, 10) << false << false;
  QTest::newRow("NotWrite=1") << QByteArray("[position]\nTop=10\nLeft=20\n[setting]\nNotWrite=1\nKeepUpdate=0\n")
                              << QPoint(20, 10) << true << false;
  // Missing position keys count as zeros, so the window is centred, not put at the first-start
  // position.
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
  // A saved position must hold already before the window is shown; it is compared again below,
  // after showing. Centring is checked only then, because it is judged by the frame, which is
  // known once the window is on screen.
  if (position != QPoint(-1, -1)) QCOMPARE(form.pos(), position);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  if (position == QPoint(-1, -1)) {
    // The centre is that of the whole desktop over all screens. One pixel of play allows for the
    // rounding when a width or height is even.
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
  // Made and destroyed without being shown: the constructor and the destructor alone are enough to
  // create the file with the first-start values.
  delete new TForm1(folder.exe());
  QCOMPARE(ExeFolder::Read(folder.ini()),
           QByteArray("[position]\nTop=521\nLeft=429\n[setting]\nNotWrite=0\nKeepUpdate=1\n"));

  // Held by a pointer so that reset() shuts the window down at a chosen point, before the file is
  // read.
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
  // Sections in the opposite order, CRLF, and keys the window does not know: nothing here has the
  // shape the window itself would write.
  ExeFolder::Write(folder.ini(),
                   "; written by hand\r\n[setting]\r\nKeepUpdate=1\r\nTheme=dark\r\n\r\n[position]\r\nLeft=64\r\n"
                   "Top=48\r\nMonitor=2\r\n\r\n[recent]\r\nfile1=C:\\a.mkv\r\n");
  {
    TForm1 form(folder.exe());
    QCOMPARE(form.pos(), QPoint(64, 48));
    // The one change, and of a key the file lacks. The position is saved again with the same
    // numbers, so the only difference expected is the NotWrite line after Theme=dark, ahead of the
    // blank line.
    form.CBNotWrite->setChecked(true);
  }
  QCOMPARE(ExeFolder::Read(folder.ini()),
           QByteArray("; written by hand\r\n[setting]\r\nKeepUpdate=1\r\nTheme=dark\r\nNotWrite=1\r\n\r\n[position]\r\n"
                      "Left=64\r\nTop=48\r\nMonitor=2\r\n\r\n[recent]\r\nfile1=C:\\a.mkv\r\n"));
}

void SettingsTest::languageKeyIsReadAndKept() {
  // The test runs under a Japanese locale: the key, read from the file the
  // window reads, is what makes it English; --lang wins over the key.
  ExeFolder folder;
  QCOMPARE(LanguageForStart(QString(), folder.exe()), WindowLanguage::Japanese);
  const QByteArray saved("[position]\nTop=521\nLeft=429\n[setting]\nNotWrite=0\nKeepUpdate=1\nLanguage=en\n");
  ExeFolder::Write(folder.ini(), saved);
  QCOMPARE(LanguageForStart(QString(), folder.exe()), WindowLanguage::English);
  // The language passed in wins over the key in both directions: here "ja" over a file that says
  // en, further down "en" over a file that says ja.
  QCOMPARE(LanguageForStart(QStringLiteral("ja"), folder.exe()), WindowLanguage::Japanese);
  ExeFolder::Write(folder.ini(), "[setting]\nLanguage=ja\n");
  QCOMPARE(LanguageForStart(QStringLiteral("en"), folder.exe()), WindowLanguage::English);
  // In another section it is not the key.
  ExeFolder::Write(folder.ini(), "[position]\nLanguage=en\n");
  QCOMPARE(LanguageForStart(QString(), folder.exe()), WindowLanguage::Japanese);

  // The window never writes the key, and keeps it where it stands.
  ExeFolder::Write(folder.ini(), saved);
  // The saved text holds the first-start position and boxes, so the shut-down writes back equal
  // values and the whole file must come out byte for byte the same.
  delete new TForm1(folder.exe());
  QCOMPARE(ExeFolder::Read(folder.ini()), saved);
}

void SettingsTest::failedWriteIsReportedAndShutDownGoesOn_data() {
  // The setup text is matched by its beginning and its end, so "full, no config" both fills the
  // disk and blocks the configuration folder. "no config" alone also moves the executable below
  // the plain file.
  QTest::addColumn<QString>("setup");
  QTest::addColumn<QString>("savedIn");  // "beside", "config" or "" for a box
  QTest::newRow("a folder stands where the file would") << "folder"
                                                        << "config";
  QTest::newRow("the disk is full") << "full"
                                    << "config";
  QTest::newRow("the disk is full, no configuration folder") << "full, no config"
                                                             << "";
  QTest::newRow("the configuration folder cannot be made") << "no config"
                                                           << "";
}

void SettingsTest::failedWriteIsReportedAndShutDownGoesOn() {
  QFETCH(QString, setup);
  QFETCH(QString, savedIn);
  BoxAnswerer boxes;
  ExeFolder folder;
  QString exe = folder.exe();
  QString beside = folder.ini();
  QByteArray before = kMissing;
  // Neither folder can be made where a plain file stands where each would begin.
  const QString plain = folder.file(QStringLiteral("plain"));
  ExeFolder::Write(plain, "a file");
  // A folder below a plain file cannot be made, not even by root, so this blocks the configuration
  // folder whoever runs the test. It has to be in place before the window looks for its settings.
  const auto home = std::make_unique<ConfigHome>(
      setup.endsWith(QLatin1String("no config")) ? plain + QStringLiteral("/config") : QString());
  if (setup == QLatin1String("folder")) QVERIFY(QDir().mkdir(beside));
  if (setup.startsWith(QLatin1String("full"))) {
    before = SettingsOfSize(4095);
    ExeFolder::Write(beside, before);
  }
  if (setup == QLatin1String("no config")) {
    exe = plain + QStringLiteral("/vantrolisca");
    beside = plain + QStringLiteral("/Vantrolisca.ini");
  }
  auto form = std::make_unique<TForm1>(exe);
  // A full disk does not show until something is written, so those rows start with the file beside
  // the executable. In the others that place is already ruled out when the window is made.
  QCOMPARE(form->gIniPath, setup.startsWith(QLatin1String("full")) ? beside : home->ini());
  form->show();
  // The new position makes the file longer than the disk has room for.
  form->move(100, 200);
  {
    std::unique_ptr<FileSizeLimit> full;
    // The limit lasts for the shut-down only. Top=1 turning into Top=200 makes 4,097 bytes of the
    // 4,095, one too many, while the short new file in the configuration folder still fits.
    if (setup.startsWith(QLatin1String("full"))) full = std::make_unique<FileSizeLimit>(4096);
    form.reset();
  }

  // What stood beside the executable stands there still, whole.
  if (before == kMissing)
    QVERIFY(!QFileInfo(beside).isFile());
  else
    QCOMPARE(ExeFolder::Read(beside), before);
  // The fallback worked: no box appears, and the settings are in the user's folder although the
  // window had started with the other file.
  if (savedIn == QLatin1String("config")) {
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(ExeFolder::Read(home->ini()).startsWith("[position]\nTop=200\nLeft=100\n"));
    return;
  }
  // Only when neither place can keep them is it said, naming the file chosen.
  QCOMPARE(boxes.boxes.size(), size_t{1});
  const QString named = setup.startsWith(QLatin1String("full")) ? beside : home->ini();
  // In the window's words, with the system's reason, as the other boxes say a failure.
  const QString reason =
      QString::fromLocal8Bit(std::strerror(setup.startsWith(QLatin1String("full")) ? EFBIG : ENOTDIR));
  // With both places failing on the full disk, the reason is that of the chosen file, EFBIG, and
  // not the ENOTDIR that the configuration folder would give.
  QCOMPARE(boxes.boxes[0].text, QString::fromUtf8("設定ファイルに書き込めませんでした\n") + reason);
  QCOMPARE(boxes.boxes[0].file, named);
  QCOMPARE(boxes.boxes[0].title, QStringLiteral("Vantrolisca"));
  QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
  QVERIFY(!QFileInfo(home->ini()).isFile());
}

void SettingsTest::settingsPlace_data() {
  QTest::addColumn<QString>("setup");
  QTest::addColumn<bool>("beside");  // else in the configuration folder

  QTest::newRow("a folder that can be written") << "" << true;
  QTest::newRow("the file there already") << "file" << true;
  QTest::newRow("a folder that is not there") << "missing" << false;
  QTest::newRow("a plain file where the folder would be") << "plain" << false;
  QTest::newRow("a file there that cannot be written") << "read-only file" << false;
  QTest::newRow("installed beside its desktop entry") << "installed" << false;
  // An installed copy ignores a settings file beside it even when there is one; for a copy that is
  // not installed, the "file" row expects the opposite.
  QTest::newRow("installed, a file there already") << "installed file" << false;
  // This path lies outside the temporary folders, so the row also relies on the window not writing
  // there when the test runs as root.
  QTest::newRow("in /usr/bin, which root can write") << "system" << false;
}

void SettingsTest::settingsPlace() {
  QFETCH(QString, setup);
  QFETCH(bool, beside);
  ExeFolder folder;
  ConfigHome home;
  QString exe = folder.exe();
  if (setup == QLatin1String("file")) ExeFolder::Write(folder.ini(), "; mine\n");
  if (setup == QLatin1String("missing")) exe = folder.file(QStringLiteral("gone/vantrolisca"));
  if (setup == QLatin1String("plain")) {
    ExeFolder::Write(folder.file(QStringLiteral("plain")), "");
    exe = folder.file(QStringLiteral("plain/vantrolisca"));
  }
  if (setup == QLatin1String("read-only file")) {
    // Root writes any file, so a file that is no plain file stands for it.
    QVERIFY(QDir().mkdir(folder.ini()));
  }
  if (setup.startsWith(QLatin1String("installed"))) {
    // As `cmake --install` lays it out: PREFIX/bin and PREFIX/share/applications.
    QVERIFY(QDir().mkpath(folder.file(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(folder.file(QStringLiteral("share/applications"))));
    // An empty file will do: the desktop entry is recognised by its name and its place relative to
    // bin.
    ExeFolder::Write(folder.file(QStringLiteral("share/applications/" VANTROLISCA_APP_ID ".desktop")), "");
    exe = folder.file(QStringLiteral("bin/vantrolisca"));
    if (setup.endsWith(QLatin1String("file"))) ExeFolder::Write(folder.file(QStringLiteral("bin/Vantrolisca.ini")), "");
  }
  if (setup == QLatin1String("system")) exe = QStringLiteral("/usr/bin/vantrolisca");
  // Both installed layouts and the system path must count as installed; every other row must not,
  // or it would reach the right path for the wrong reason.
  QCOMPARE(TForm1::InstalledCopy(exe),
           setup.startsWith(QLatin1String("installed")) || setup == QLatin1String("system"));
  QCOMPARE(TForm1::ConfigFolder(), home.path() + QStringLiteral("/Vantrolisca"));
  // Cuts the path after its last slash and puts the settings file's name there:
  // PREFIX/bin/vantrolisca becomes PREFIX/bin/Vantrolisca.ini.
  const QString expected =
      beside ? exe.left(exe.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("Vantrolisca.ini") : home.ini();
  QCOMPARE(TForm1::IniPathFor(exe), expected);
  // The configuration folder is made when the settings are first written.
  BoxAnswerer boxes;
  // A complete start and shut-down, to show that the path predicted above is also the one that
  // gets written, with its folder made on the way where needed.
  delete new TForm1(exe);
  QCOMPARE(boxes.texts(), QStringList());
  QVERIFY(ExeFolder::Read(expected).contains("[position]\nTop="));
}

void SettingsTest::unwritableExeFolderUsesConfigFolder() {
  // In the child below: the checks themselves, as the unprivileged user.
  const QByteArray childFolders = qgetenv("VANTROLISCA_TEST_FOLDERS");
  // The variable is set only for the child started further down. It is what keeps the child from
  // setting up folders and starting a child of its own.
  if (!childFolders.isEmpty()) {
    const QStringList f = QFile::decodeName(childFolders).split(QLatin1Char('\n'));
    // Must hold before the three parts are used by index.
    QCOMPARE(f.size(), 3);
    CheckUnwritableExeFolder(f[0], f[1], f[2]);
    return;
  }

  QTemporaryDir base;
  const QString bin = base.filePath(QStringLiteral("bin"));
  const QString shared = base.filePath(QStringLiteral("shared"));
  const QString config = base.filePath(QStringLiteral("config"));
  for (const QString& d : {bin, shared, config}) QVERIFY(QDir().mkdir(d));
  // These numbers differ from the ones the checks save in the user's folder, so a window that read
  // this file would stand in a different place.
  ExeFolder::Write(shared + QStringLiteral("/Vantrolisca.ini"), "[position]\nTop=48\nLeft=64\n");
  const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  // Entering a folder takes the execute bit. With it but without write permission, the files
  // inside can be read but none can be created or replaced.
  const auto enterable = readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  QVERIFY(QFile::setPermissions(shared + QStringLiteral("/Vantrolisca.ini"), readOnly));

  if (geteuid() != 0) {
    // An ordinary user already: folders without write permission are enough.
    QVERIFY(QFile::setPermissions(bin, enterable) && QFile::setPermissions(shared, enterable));
    CheckUnwritableExeFolder(bin, shared, config);
    // Gives the owner write permission back, since the temporary folder could not be cleared
    // otherwise. A failed check inside the call only returns to here, so this runs in that case
    // too.
    for (const QString& d : {bin, shared}) QFile::setPermissions(d, enterable | QFileDevice::WriteOwner);
    return;
  }

  // Root writes anywhere: the checks run in a child process of this test as
  // the user nobody, for whom root's folders are not writable.
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) QSKIP("no user 'nobody' to run the unprivileged part as");
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // QTemporaryDir makes its folder for the owner alone; nobody must be able to pass through it to
  // reach the three folders.
  QVERIFY(QFile::setPermissions(base.path(), enterable | QFileDevice::WriteOwner));
  for (const QString& d : {bin, shared}) QVERIFY(QFile::setPermissions(d, enterable | QFileDevice::WriteOwner));
  // The child cannot use root's runtime folder. It gets its own, which must belong to it and be
  // closed to others, as is customary for XDG_RUNTIME_DIR.
  const QString runtime = config + QStringLiteral("/runtime");
  QVERIFY(QDir().mkdir(runtime) && QFile::setPermissions(runtime, enterable | QFileDevice::WriteOwner));
  QVERIFY(chown(QFile::encodeName(config).constData(), uid, gid) == 0);
  QVERIFY(chown(QFile::encodeName(runtime).constData(), uid, gid) == 0);
  QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VANTROLISCA_TEST_FOLDERS"), bin + QLatin1Char('\n') + shared + QLatin1Char('\n') + config);
  env.insert(QStringLiteral("HOME"), config);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // Runs in the child between fork and exec. The order matters: groups and group id go first,
  // because after setuid the process no longer has the right to change them. _exit leaves without
  // running the parent's clean-up code, and 125 marks this failure for the check below.
  child.setChildProcessModifier([uid, gid] {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(125);
  });
  // The same program again, limited to this one test, which takes the branch at the top.
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("unwritableExeFolderUsesConfigFolder")});
  QVERIFY(child.waitForFinished(60000));
  const QByteArray output = child.readAll();
  // 125 comes from the modifier above. 127 without any output is taken to mean that the program
  // never started, for instance because nobody cannot reach it.
  if (child.exitCode() == 125 || (child.exitCode() == 127 && output.isEmpty()))
    QSKIP("cannot run this test's program as the user nobody");
  QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
  // Exit code 0 is not enough, since a run in which the test was skipped ends with 0 too. The PASS
  // line proves that the checks were carried out.
  QVERIFY2(output.contains("PASS   : SettingsTest::unwritableExeFolderUsesConfigFolder()"), output.constData());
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
  // What is left for padding once the folder and the 16 units of "/Vantrolisca.ini" are counted.
  int needed = length - nameLength - static_cast<int>(folder.size());
  while (needed > 0) {
    // Each pass adds a slash and up to 40 characters. One takes three bytes in UTF-8, so a name
    // stays at 120 bytes or less, well within the usual limit of 255 bytes for a file name.
    int take = qMin(needed - 1, 40);
    // A rest of 1 could hold the slash but no name after it. With 42 units needed, 40 characters
    // would leave 1; taking 39 leaves 2, enough for a slash and one character.
    if (needed - 1 - take == 1) --take;  // leaves room for one more "/" and a character
    folder += QLatin1Char('/') + QString(take, QChar(0x52D5));
    needed -= take + 1;
  }
  QVERIFY(QDir().mkpath(folder));
  const QString ini = folder + QStringLiteral("/Vantrolisca.ini");
  // Proves that the padding came out exactly, as the two rows differ by a single unit.
  QCOMPARE(ini.size(), length);
  const QByteArray content = "[position]\nTop=40\nLeft=0x20\n[setting]\nNotWrite=1\n";
  ExeFolder::Write(ini, content);

  BoxAnswerer boxes;
  ConfigHome home;
  {
    TForm1 form(folder + QStringLiteral("/vantrolisca"));
    // A path that does not fit is neither read nor written: the settings live
    // in the configuration folder instead.
    QCOMPARE(form.gIniPath, used ? ini : home.ini());
    QCOMPARE(form.pos(), used ? QPoint(32, 40) : QPoint(429, 521));
    QCOMPARE(form.CBNotWrite->isChecked(), used);
  }
  // The file that fits is rewritten: 0x20 comes back as decimal 32, and the missing KeepUpdate is
  // added as 0. The one that is too long keeps its old text, hexadecimal number included.
  QCOMPARE(ExeFolder::Read(ini),
           used ? QByteArray("[position]\nTop=40\nLeft=32\n[setting]\nNotWrite=1\nKeepUpdate=0\n") : content);
  // The settings are in one place or the other, never in both: when the file beside the executable
  // is used, nothing is found here.
  QCOMPARE(ExeFolder::Read(home.ini()),
           used ? QByteArray() : QByteArray("[position]\nTop=521\nLeft=429\n[setting]\nNotWrite=0\nKeepUpdate=1\n"));
  QCOMPARE(boxes.texts(), QStringList());
}

void SettingsTest::rootLeavesNothingOfItsOwnInAUsersHome_data() {
  QTest::addColumn<QString>("setup");
  QTest::newRow("installed: the user's configuration folder") << "installed";
  QTest::newRow("a copy kept in the user's home") << "portable";
  QTest::newRow("a folder of root's left there before") << "left";
}

// `sudo -E vantrolisca`: root, with the HOME of the user who asked.
void SettingsTest::rootLeavesNothingOfItsOwnInAUsersHome() {
  QFETCH(QString, setup);
  if (geteuid() != 0) QSKIP("only root can start as root");
  const passwd* user = getpwnam("nobody");
  QVERIFY(user);
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  BoxAnswerer boxes;
  QTemporaryDir scratch;
  // The home lies inside this folder, so its owner must be able to pass through.
  QVERIFY(chmod(QFile::encodeName(scratch.path()).constData(), 0755) == 0);
  const QString home = scratch.filePath(QStringLiteral("home"));
  // Only the last folder of the path changes owner; parents made on the way would still be root's.
  // For that reason home is handed over before anything below it.
  const auto own = [&](const QString& folder) {
    return QDir().mkpath(folder) && chown(QFile::encodeName(folder).constData(), uid, gid) == 0;
  };
  QVERIFY(own(home));
  const QByteArray oldHome = qgetenv("HOME");
  // Set before the window is made and put back only after it has shut down, so that the start, the
  // dialog and the saving all see the user's home.
  qputenv("HOME", QFile::encodeName(home));
  ConfigHome config(home + QStringLiteral("/.config"));
  QString exe = scratch.filePath(QStringLiteral("bin/vantrolisca"));
  QString ini = config.ini();
  if (setup == QLatin1String("portable")) {
    QVERIFY(own(home + QStringLiteral("/apps")));
    exe = home + QStringLiteral("/apps/vantrolisca");
    ini = home + QStringLiteral("/apps/Vantrolisca.ini");
  } else {
    // These folders are outside the home and stay root's, which the ownership check below does not
    // look at.
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("share/applications"))));
    ExeFolder::Write(scratch.filePath(QStringLiteral("share/applications/" VANTROLISCA_APP_ID ".desktop")), "");
  }
  const QString left = config.path() + QStringLiteral("/Vantrolisca");
  if (setup == QLatin1String("left")) {
    QVERIFY(own(config.path()));
    // Made without handing it over: the configuration folder is the user's, but this one inside it
    // is root's.
    QVERIFY(QDir().mkdir(left));
  }

  auto form = std::make_unique<TForm1>(exe);
  QCOMPARE(form->gIniPath, ini);
  {
    // The toolkit's file dialog keeps its state in the configuration folder too.
    DialogAnswerer dialogs;
    form->ChooseFile();
    QCOMPARE(dialogs.dialogs.size(), size_t{1});
  }
  form->move(100, 200);
  // The shut-down writes the settings, so it has to happen before the owners are checked.
  form.reset();
  qputenv("HOME", oldHome);

  // Everything in the home is the user's, but what stood there before.
  QStringList roots;
  // Hidden entries must be included, because everything kept under .config would be passed over
  // otherwise.
  for (QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString path = it.next();
    struct stat st {};
    // lstat looks at a link itself, not at what it points to, so a link made by root would be
    // noticed.
    QVERIFY(lstat(QFile::encodeName(path).constData(), &st) == 0);
    // Only the folder that was root's from the beginning is excused, and nothing inside it. The
    // paths are collected instead of stopping at the first, so a failure lists them all.
    if ((st.st_uid != uid || st.st_gid != gid) && !(setup == QLatin1String("left") && path == left)) roots << path;
  }
  QCOMPARE(roots, QStringList());
  if (setup != QLatin1String("left")) {
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(ExeFolder::Read(ini).startsWith("[position]\nTop=200\nLeft=100\n"));
    return;
  }
  // The user could not write there, so neither does root; the box says why.
  QVERIFY(!QFileInfo::exists(ini));
  QCOMPARE(boxes.boxes.size(), size_t{1});
  // Root itself would have been let in, so EACCES is the answer the user would have got: the write
  // is judged by the rights of the home's owner.
  QCOMPARE(boxes.boxes[0].text,
           QString::fromUtf8("設定ファイルに書き込めませんでした\n") + QString::fromLocal8Bit(std::strerror(EACCES)));
  QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
  QCOMPARE(boxes.boxes[0].file, ini);
}

// The test class is defined in this source file and not in a header, so the code moc generates for
// it has to be included below.
VANTROLISCA_APP_TEST_MAIN(SettingsTest, kOneScreen)
#include "settings_test.moc"
