// The command line: `vantrolisca [FILE]`, --help and --version, and the texts
// that name a file as desktops and shells hand them over.
#include <QDialogButtonBox>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include "app/PathText.h"
#include "app/StartArguments.h"
#include "app/Translations.h"
#include "app_test_support.h"
#include "version/version.h"

// Checks the start of the program from two sides: tables of arguments and texts go straight into
// ParseStartArguments, ChooseWindowLanguage and NamedPath, and the built executable is run through
// QProcess for its output, exit status and effect on a file. Qt Test calls a slot's `_data` twin
// first, then the slot once per row, and QFETCH finds a value by its column name, so names and
// types must agree in both. The runs of the executable share no state with this process. The
// Japanese translation, by contrast, is set on the one application object and stays for whatever
// slot follows.
class StartTest : public QObject {
  Q_OBJECT

 private slots:
  void parse_data();
  void parse();
  void parseLanguage_data();
  void parseLanguage();
  void chooseLanguage_data();
  void chooseLanguage();
  void namedPath_data();
  void namedPath();
  void namedPathKeepsAFileThatIsThere();
  void printsAndEndsWithoutDisplay_data();
  void printsAndEndsWithoutDisplay();
  void unknownOptionEndsWithStatus2();
  void unknownOptionWithoutDisplayEndsWithStatus2();
  void qtSpeaksJapanese();
  void fileOnTheCommandLineStartsNothing();
};

// Every row is resolved against /home/u/videos, the folder parse() passes in. An expected file of
// "" means that no file was named.
void StartTest::parse_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("action");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("error");

  // The column holds the enum as an int, and parse() casts the same way before comparing, so a
  // mismatch is reported as two numbers.
  const int window = static_cast<int>(StartAction::Window);
  const int help = static_cast<int>(StartAction::Help);
  const int version = static_cast<int>(StartAction::Version);
  const int error = static_cast<int>(StartAction::Error);
  QTest::newRow("nothing") << QStringList{} << window << ""
                           << "";
  QTest::newRow("relative file") << QStringList{"a.mkv"} << window << "/home/u/videos/a.mkv"
                                 << "";
  // /home/u/videos/../b/./c.webm: ".." takes away "videos" and "." nothing, which leaves
  // /home/u/b/c.webm.
  QTest::newRow("steps resolved") << QStringList{"../b/./c.webm"} << window << "/home/u/b/c.webm"
                                  << "";
  QTest::newRow("absolute") << QStringList{"/v//x.mkv"} << window << "/v/x.mkv"
                            << "";
  // The escapes are UTF-8 bytes: E5 8B 95 is 動, E7 94 BB is 画, and %20 the space.
  QTest::newRow("URI") << QStringList{"file:///tmp/%E5%8B%95%E7%94%BB%201.mkv"} << window
                       << QString::fromUtf8("/tmp/動画 1.mkv") << "";
  // A shell has already taken off its own quotes by the time a program sees its arguments, so
  // those left belong to the name. NamedPath() does the opposite with pasted text.
  QTest::newRow("quotes are a name's own") << QStringList{"'a.mkv'"} << window << "/home/u/videos/'a.mkv'"
                                           << "";
  // parse() looks at the first file only; this row says nothing of what becomes of b.mkv.
  QTest::newRow("first of several") << QStringList{"a.mkv", "b.mkv"} << window << "/home/u/videos/a.mkv"
                                    << "";
  QTest::newRow("a name after --") << QStringList{"--", "-x.mkv"} << window << "/home/u/videos/-x.mkv"
                                   << "";
  QTest::newRow("a lone dash is a name") << QStringList{"-"} << window << "/home/u/videos/-"
                                         << "";
  // The file is still collected beside --help, so a filled file list does not mean that a window
  // is wanted.
  QTest::newRow("--help") << QStringList{"a.mkv", "--help"} << help << "/home/u/videos/a.mkv"
                          << "";
  QTest::newRow("-h") << QStringList{"-h"} << help << ""
                      << "";
  QTest::newRow("--version") << QStringList{"--version"} << version << ""
                             << "";
  // --version comes first here and still loses: the order on the command line does not decide.
  QTest::newRow("help wins over version") << QStringList{"--version", "--help"} << help << ""
                                          << "";
  // The error text stays set although the action is Version. Whoever uses the result has to go by
  // the action, not by whether the error is empty.
  QTest::newRow("version wins over an error") << QStringList{"-x", "--version"} << version << ""
                                              << "unknown option '-x'";
  // An unknown option does not end the parsing: a.mkv after it is still taken as the file.
  QTest::newRow("unknown option") << QStringList{"--open", "a.mkv"} << error << "/home/u/videos/a.mkv"
                                  << "unknown option '--open'";
  QTest::newRow("--help after -- is a name") << QStringList{"--", "--help"} << window << "/home/u/videos/--help"
                                             << "";
  // The three shapes of a toolkit option: value as the next argument, value joined with "=", and
  // no value at all. Were "xcb" not taken along with -platform, it would be the first file instead
  // of a.mkv.
  QTest::newRow("the toolkit's options") << QStringList{"-platform", "xcb", "-style=fusion", "--reverse", "a.mkv"}
                                         << window << "/home/u/videos/a.mkv"
                                         << "";
  QTest::newRow("a toolkit option's value is no file")
      << QStringList{"-geometry", "10x10", "-name", "v"} << window << ""
      << "";
  // "fusion" goes with -style, and the parser still reports what follows it.
  QTest::newRow("unknown beside the toolkit's") << QStringList{"-style", "fusion", "--bogus"} << error << ""
                                                << "unknown option '--bogus'";
}

void StartTest::parse() {
  QFETCH(QStringList, args);
  QFETCH(int, action);
  QFETCH(QString, file);
  QFETCH(QString, error);
  const StartArguments start = ParseStartArguments(args, QStringLiteral("/home/u/videos"));
  QCOMPARE(static_cast<int>(start.action), action);
  // value(0) gives an empty string for an empty list, which is what the rows without a file
  // expect; at(0) would be out of range there.
  QCOMPARE(start.files.value(0), file);
  QCOMPARE(start.error, error);
}

// There is no action column: parseLanguage() derives the action from the error, so a row with
// --help or --version would not fit in this table.
void StartTest::parseLanguage_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("language");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("error");

  QTest::newRow("none") << QStringList{"a.mkv"} << ""
                        << "/home/u/videos/a.mkv"
                        << "";
  QTest::newRow("ja") << QStringList{"--lang", "ja", "a.mkv"} << "ja"
                      << "/home/u/videos/a.mkv"
                      << "";
  QTest::newRow("en, joined") << QStringList{"--lang=en", "a.mkv"} << "en"
                              << "/home/u/videos/a.mkv"
                              << "";
  QTest::newRow("the value is no file") << QStringList{"--lang", "en"} << "en"
                                        << ""
                                        << "";
  // Both spellings set the same value, so the joined "en" replaces the separate "ja".
  QTest::newRow("the last one") << QStringList{"--lang", "ja", "--lang=en"} << "en"
                                << ""
                                << "";
  // A refused value leaves the language empty and does not keep a.mkv from being collected.
  QTest::newRow("unknown language") << QStringList{"--lang", "de", "a.mkv"} << ""
                                    << "/home/u/videos/a.mkv"
                                    << "unknown language 'de' (ja or en)";
  QTest::newRow("a locale is no language here") << QStringList{"--lang=en_US"} << ""
                                                << ""
                                                << "unknown language 'en_US' (ja or en)";
  // With nothing after it, --lang has no value at all, which has a message of its own. The next
  // row gives a value that is empty, and that counts as an unknown language.
  QTest::newRow("no value") << QStringList{"a.mkv", "--lang"} << ""
                            << "/home/u/videos/a.mkv"
                            << "option '--lang' needs a value (ja or en)";
  QTest::newRow("empty value") << QStringList{"--lang="} << ""
                               << ""
                               << "unknown language '' (ja or en)";
  QTest::newRow("after -- a name") << QStringList{"--", "--lang"} << ""
                                   << "/home/u/videos/--lang"
                                   << "";
}

void StartTest::parseLanguage() {
  QFETCH(QStringList, args);
  QFETCH(QString, language);
  QFETCH(QString, file);
  QFETCH(QString, error);
  const StartArguments start = ParseStartArguments(args, QStringLiteral("/home/u/videos"));
  QCOMPARE(start.language, language);
  QCOMPARE(start.files.value(0), file);
  QCOMPARE(start.error, error);
  // An error has to turn into the Error action, and a row without one has to open the window.
  QCOMPARE(start.action, error.isEmpty() ? StartAction::Window : StartAction::Error);
}

// The order of precedence: the option, then the saved setting, then the first entry of the
// locale's list that is Japanese or English, and English when none is.
void StartTest::chooseLanguage_data() {
  QTest::addColumn<QString>("option");
  QTest::addColumn<QString>("saved");
  QTest::addColumn<QStringList>("uiLanguages");
  QTest::addColumn<bool>("japanese");

  // QLocale::uiLanguages() as Qt gives them for LANG and LANGUAGE.
  const QStringList ja{"ja-JP", "ja-Jpan-JP", "ja"};
  const QStringList enUS{"en-US", "en-Latn-US", "en"};
  QTest::newRow("ja_JP") << ""
                         << "" << ja << true;
  QTest::newRow("en_US") << ""
                         << "" << enUS << false;
  QTest::newRow("C") << ""
                     << "" << QStringList{"C"} << false;
  QTest::newRow("no locale at all") << ""
                                    << "" << QStringList{} << false;
  QTest::newRow("German: English") << ""
                                   << "" << QStringList{"de-DE", "de-Latn-DE", "de"} << false;
  // "de" is passed over and "ja" decides. In the next row "en" comes first, so the "ja" behind it
  // is not reached.
  QTest::newRow("LANGUAGE=de:ja: the first spoken") << ""
                                                    << "" << QStringList{"de", "ja"} << true;
  QTest::newRow("LANGUAGE=en:ja") << ""
                                  << "" << QStringList{"en", "ja"} << false;
  QTest::newRow("--lang en over the locale") << "en"
                                             << "" << ja << false;
  QTest::newRow("--lang ja over the locale") << "ja"
                                             << "" << QStringList{"C"} << true;
  QTest::newRow("settings over the locale") << ""
                                            << "en" << ja << false;
  QTest::newRow("--lang over the settings") << "ja"
                                            << "en" << enUS << true;
  // A saved "fr" is neither an error nor English; it counts as nothing saved, and the locale's
  // Japanese applies.
  QTest::newRow("an unknown saved value: the locale") << ""
                                                      << "fr" << ja << true;
  // "EN" is not taken for "en". If it were, the result would be English, since a saved setting
  // goes before the locale.
  QTest::newRow("saved values are exact") << ""
                                          << "EN" << ja << true;
}

void StartTest::chooseLanguage() {
  QFETCH(QString, option);
  QFETCH(QString, saved);
  QFETCH(QStringList, uiLanguages);
  QFETCH(bool, japanese);
  QCOMPARE(ChooseWindowLanguage(option, saved, uiLanguages) == WindowLanguage::Japanese, japanese);
}

// Text that can't be read as one local path has to come back unchanged, to the last blank. The
// paths here are meant not to exist, as NamedPath() leaves the name of an existing file alone.
void StartTest::namedPath_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("path");

  QTest::newRow("URI") << "file:///home/u/a%20b.mkv"
                       << "/home/u/a b.mkv";
  QTest::newRow("URI handed over decoded") << "file:///tmp/t/dlg test.webm"
                                           << "/tmp/t/dlg test.webm";
  // "%." starts no valid escape, so the percent sign is kept as a character of the name.
  QTest::newRow("decoded URI with a percent") << "file:///tmp/100%.mkv"
                                              << "/tmp/100%.mkv";
  // In a URI a bare "#" begins a fragment, so the text is ambiguous and returned whole. Written as
  // %23 it is part of the name, as in "quoted URI" below.
  QTest::newRow("decoded URI with '#': no path") << "file:///tmp/a#1.mkv"
                                                 << "file:///tmp/a#1.mkv";
  QTest::newRow("URI with a query: no path") << "file:///tmp/a.mkv?x=1"
                                             << "file:///tmp/a.mkv?x=1";
  QTest::newRow("URI of localhost") << "file://localhost/tmp/x.mkv"
                                    << "/tmp/x.mkv";
  QTest::newRow("URI with a line end") << "file:///tmp/x.mkv\n"
                                       << "/tmp/x.mkv";
  QTest::newRow("double quotes") << "\"/home/u/My Videos/a.mkv\""
                                 << "/home/u/My Videos/a.mkv";
  QTest::newRow("single quotes") << "'/home/u/a.mkv'"
                                 << "/home/u/a.mkv";
  QTest::newRow("quotes and white space") << "  \"/x.mkv\"\n"
                                          << "/x.mkv";
  // Two steps in a row: the quotes come off first, then what was inside is read as a URI.
  QTest::newRow("quoted URI") << "\"file:///x%23.mkv\""
                              << "/x#.mkv";
  QTest::newRow("quoted, spaces inside kept") << "\" /x.mkv \""
                                              << " /x.mkv ";
  // As a terminal copies a name, and as ls prints one.
  QTest::newRow("shell escape") << "/tmp/gst\\ killed.mkv"
                                << "/tmp/gst killed.mkv";
  // Three pieces joined into one word: 'it' gives it, \' gives the apostrophe, and 's.mkv' gives
  // s.mkv.
  QTest::newRow("ls's quote in quotes") << "'it'\\''s.mkv'"
                                        << "it's.mkv";
  // Inside double quotes a backslash escapes a quote or another backslash; before the x it is an
  // ordinary character and stays.
  QTest::newRow("escapes in double quotes") << "\"/a \\\"b\\\" \\\\ \\x.mkv\""
                                            << "/a \"b\" \\ \\x.mkv";
  QTest::newRow("quoted part of a word") << "/home/u/'My Videos'/a.mkv"
                                         << "/home/u/My Videos/a.mkv";
  // The first space is escaped, the second is not and parts two words. Two words are no single
  // path, so even the escape in the first is left alone.
  QTest::newRow("two shell words: as it is") << "/a\\ b.mkv /c.mkv"
                                             << "/a\\ b.mkv /c.mkv";
  QTest::newRow("a quote left open: as it is") << "'/a.mkv"
                                               << "'/a.mkv";
  QTest::newRow("plain path: as it is") << "/home/u/a.mkv"
                                        << "/home/u/a.mkv";
  // Blanks around a text are dropped only where quotes or a URI are taken apart; in a plain path
  // they may belong to the name.
  QTest::newRow("plain path with spaces: as it is") << " /x.mkv "
                                                    << " /x.mkv ";
  QTest::newRow("web address") << "https://example.org/a.mkv"
                               << "https://example.org/a.mkv";
  QTest::newRow("URI of another host") << "file://server/share/a.mkv"
                                       << "file://server/share/a.mkv";
  QTest::newRow("a quote alone") << "\""
                                 << "\"";
  // Taking these quotes off would leave an empty path, so the text is kept.
  QTest::newRow("empty quotes") << "\"\""
                                << "\"\"";
  QTest::newRow("quotes that differ") << "'abc\""
                                      << "'abc\"";
}

void StartTest::namedPath() {
  QFETCH(QString, text);
  QFETCH(QString, path);
  QCOMPARE(NamedPath(text), path);
}

// A quote or a backslash that is part of the name: the file is there as pasted.
void StartTest::namedPathKeepsAFileThatIsThere() {
  // Both names hold a real backslash. Only the first exists on disk, so it is kept, while in the
  // second the backslash is read as a shell escape and goes.
  QTemporaryDir dir;
  const QString name = dir.path() + QStringLiteral("/a\\ b.mkv");
  QFile file(name);
  // Opening for writing creates the empty file; its being there is all that the check needs.
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(NamedPath(name), name);
  QCOMPARE(NamedPath(dir.path() + QStringLiteral("/c\\ d.mkv")), dir.path() + QStringLiteral("/c d.mkv"));
}

void StartTest::printsAndEndsWithoutDisplay_data() {
  QTest::addColumn<QString>("option");
  QTest::addColumn<QString>("output");
  // The version text gets its line end here; the help text is compared as it is and has to carry
  // its own.
  QTest::newRow("--version") << "--version" << QString::fromUtf8(kVersionText) + QLatin1Char('\n');
  QTest::newRow("--help") << "--help" << QString::fromUtf8(kStartHelp);
}

void StartTest::printsAndEndsWithoutDisplay() {
  QFETCH(QString, option);
  QFETCH(QString, output);
  QProcess app;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // QT_QPA_PLATFORM goes too, so that the environment offers neither a display nor another
  // platform to fall back on.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  app.setProcessEnvironment(env);
  // xcb can't start without a display, so a normal end shows that the option is answered before
  // the toolkit comes up.
  app.start(QStringLiteral(VANTROLISCA_EXE), {QStringLiteral("-platform"), QStringLiteral("xcb"), option});
  QVERIFY(app.waitForFinished(30000));
  // The exit code means something only after a normal exit, hence this check first.
  QCOMPARE(app.exitStatus(), QProcess::NormalExit);
  QCOMPARE(app.exitCode(), 0);
  QCOMPARE(QString::fromUtf8(app.readAllStandardOutput()), output);
  QCOMPARE(app.readAllStandardError(), QByteArray());
}

void StartTest::unknownOptionEndsWithStatus2() {
  QProcess app;
  // The offscreen platform lets this run work on a machine without a display.
  app.start(QStringLiteral(VANTROLISCA_EXE), {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                              QStringLiteral("--open"), QStringLiteral("a.mkv")});
  QVERIFY(app.waitForFinished(30000));
  QCOMPARE(app.exitCode(), 2);
  // Looks for the message within the output, so other lines on standard error are allowed here.
  // The run without a display below compares the whole output.
  QVERIFY(app.readAllStandardError().contains("vantrolisca: unknown option '--open'\nTry 'vantrolisca --help'.\n"));
  QCOMPARE(app.readAllStandardOutput(), QByteArray());
}

void StartTest::unknownOptionWithoutDisplayEndsWithStatus2() {
  // Checked before the toolkit starts: it would abort for want of a display.
  QProcess app;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  app.setProcessEnvironment(env);
  app.start(QStringLiteral(VANTROLISCA_EXE),
            {QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--bogus")});
  QVERIFY(app.waitForFinished(30000));
  QCOMPARE(app.exitStatus(), QProcess::NormalExit);
  QCOMPARE(app.exitCode(), 2);
  QCOMPARE(app.readAllStandardError(),
           QByteArray("vantrolisca: unknown option '--bogus'\nTry 'vantrolisca --help'.\n"));
}

void StartTest::qtSpeaksJapanese() {
  // Qt's own texts (the file dialog, button boxes) come from Debian's
  // qt6-translations-l10n.
  QVERIFY(SpeakTheWindowsLanguage(*QCoreApplication::instance(), WindowLanguage::Japanese));
  // Made after the translation is set, because the box asks for its standard texts when it creates
  // the buttons.
  QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
  QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
  QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("アドレス:"));
}

void StartTest::fileOnTheCommandLineStartsNothing() {
  // The real program with an unfinished recording named: the window comes up
  // and waits. Whatever it does to the file in its first second, it does
  // without anyone pressing a button.
  ExeFolder folder;
  const QString video = folder.file(QStringLiteral("gst_killed.mkv"));
  // Works on a copy, so the fixture stays whole for other tests even if the program should write
  // to the file.
  QVERIFY(QFile::copy(Fixture(QStringLiteral("gst_killed.mkv")), video));
  const QByteArray before = ExeFolder::Read(video);
  QProcess app;
  // The file is named without a folder below, so it is found only if the program starts in the
  // folder of the copy.
  app.setWorkingDirectory(folder.dir.path());
  app.start(QStringLiteral(VANTROLISCA_EXE),
            {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("gst_killed.mkv")});
  QVERIFY(app.waitForStarted());
  // waitForFinished() returns false when the second runs out with the program still running. That
  // is the wanted result, and the wait is also the time in which the program could touch the file.
  QVERIFY2(!app.waitForFinished(1000), "the window should wait for the user");
  app.kill();
  // Waits for the killed process to be gone, so that nothing can still write while the file is
  // compared.
  app.waitForFinished();
  QCOMPARE(ExeFolder::Read(video), before);
  // Unchanged bytes are not enough: no file with this ending may have appeared beside the video
  // either.
  QVERIFY(!QFile::exists(video + QStringLiteral(".Vantrolisca")));
}

VANTROLISCA_APP_TEST_MAIN(StartTest, kOneScreen)
#include "start_test.moc"
