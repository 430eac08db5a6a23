// The window under a locale that is not Japanese (ctest runs this under
// LANG=en_US.UTF-8 and under LANG=C): English captions, boxes, labels, log
// lines and file dialog, Qt's own texts in English, and every caption whole.
#include <algorithm>

#include <QClipboard>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "app_test_support.h"
#include "port/texts.h"

namespace {

// Kana, ideographs and full-width forms: none may be left in English.
const QRegularExpression kJapanese(QStringLiteral("[\\x{3000}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));

// Tries the three kinds of widget that carry a caption; check boxes and radio buttons count as
// QAbstractButton. Any other widget, a line edit for example, gives an empty string, which
// captionsFitTheirRoom takes as "nothing to check".
QString Caption(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return {};
}

// Tests work on a copy inside the ExeFolder because a run may rewrite the video. QFile::copy
// carries the permissions over, so a fixture that is read-only would give a read-only copy; the
// owner's write permission is set explicitly for that reason.
QString CopyFixture(const ExeFolder& folder, const QString& name) {
  const QString copy = folder.file(name);
  QFile::copy(Fixture(name), copy);
  QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return copy;
}

}  // namespace

// Qt Test runs the slots in the order declared and feeds each X from the rows of X_data. Each slot
// that needs a window builds its own ExeFolder and TForm1, so no slot depends on what another left
// behind.
class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void localeIsNotJapanese();
  void qtSpeaksEnglish();
  void captions_data();
  void captions();
  void captionsFitTheirRoom();
  void run_data();
  void run();
  void restoreWithoutInfoFile();
  void pasteOfSeveralFiles();
  void fileDialog();
};

void LanguageTest::localeIsNotJapanese() {
  // Two separate sources are checked: the system's list of UI languages, from which
  // LanguageOfLocale picks the window's language, and the default QLocale.
  QCOMPARE(LanguageOfLocale(QLocale::system().uiLanguages()), WindowLanguage::English);
  QCOMPARE(QLocale().language(), QLocale::English);
}

void LanguageTest::qtSpeaksEnglish() {
  QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
  QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
  // translate() returns the source text when no translator has an entry for it, so this holds with
  // no Qt translation loaded and fails once a Japanese one is installed.
  QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

// The name column is the objectName that findChild looks up. The row tag repeats it, so a failure
// names the widget.
void LanguageTest::captions_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("caption");
  QTest::newRow("Button2") << "Button2"
                           << "Run";
  QTest::newRow("BtnBack") << "BtnBack"
                           << "Restore";
  QTest::newRow("BtnVer") << "BtnVer"
                          << "Version";
  QTest::newRow("RGPrgs") << "RGPrgs"
                          << "Progress";
  QTest::newRow("RGPrgsItem0") << "RGPrgsItem0"
                               << "TopElement scanned";
  QTest::newRow("RGPrgsItem1") << "RGPrgsItem1"
                               << "Segment scanned";
  QTest::newRow("RGPrgsItem2") << "RGPrgsItem2"
                               << "In Segment scanned";
  QTest::newRow("RGPrgsItem3") << "RGPrgsItem3"
                               << "(Simple)Block read";
  QTest::newRow("GroupBox1") << "GroupBox1"
                             << "Options";
  QTest::newRow("CBNotWrite") << "CBNotWrite"
                              << "Only check the play time";
  QTest::newRow("CBKeepUpdate") << "CBKeepUpdate"
                                << "Keep the modification time";
  QTest::newRow("Label2") << "Label2"
                          << "Real play time";
  QTest::newRow("Label3") << "Label3"
                          << "Stored play time";
}

void LanguageTest::captions() {
  QFETCH(QString, name);
  QFETCH(QString, caption);
  ExeFolder folder;
  TForm1 form(folder.exe());
  QWidget* w = form.findChild<QWidget*>(name);
  // A missing widget stops the row here with its name; otherwise Caption would turn the null
  // pointer into an empty string and the failure would look like a wrong caption.
  QVERIFY2(w, qPrintable(name));
  QCOMPARE(Caption(w), caption);
  // The window keeps its designed size and title whatever the language.
  QCOMPARE(form.size(), QSize(TForm1::kClientWidth, TForm1::kHeightWithoutLog - TForm1::kFrameHeight));
  QCOMPARE(form.windowTitle(), QStringLiteral("Vantrolisca"));
  QCOMPARE(form.EdtFileName->placeholderText(), QStringLiteral("Drop a video file here, or choose one with Ctrl+O"));
}

void LanguageTest::captionsFitTheirRoom() {
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // This text replaces the play time only at run time, so it is put in before the measuring;
  // otherwise its width would go unchecked.
  form.ShowPlayTime(text::kNoDurationLabel);
  QCOMPARE(form.LblPlayTime->text(), QStringLiteral("No Duration"));
  const QStringList tooWide = CaptionsThatDoNotFit(form);
  QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join(QLatin1Char('\n'))));
  // Every caption of ours is at the font's own width: none needed narrowing.
  for (QWidget* w : form.findChildren<QWidget*>())
    if (!Caption(w).isEmpty()) QVERIFY2(w->font().stretch() == QFont::AnyStretch, qPrintable(w->objectName()));
}

// boxes is the complete, ordered list of message texts, while logLines names only lines that must
// occur somewhere in the log. An empty stored means the label's text is not compared, not that it
// must be empty.
void LanguageTest::run_data() {
  QTest::addColumn<QString>("fixture");
  QTest::addColumn<bool>("notWrite");
  QTest::addColumn<QStringList>("boxes");
  QTest::addColumn<QStringList>("logLines");
  QTest::addColumn<QString>("stored");

  QTest::newRow("rewritten")
      << "gst_killed.mkv" << false << QStringList{"The file was rewritten"}
      << QStringList{"--- TopElementID search ---",         "--- Segment search ---", "--- Duration search ---",
                     "--- (Simple)Block search begins ---", "--- Result ---",         "Making the info file"}
      << "";
  QTest::newRow("check only") << "gst_killed.mkv" << true << QStringList{"The duration needs to be rewritten"}
                              << QStringList{"Check only: the file was not rewritten"} << "";
  // "No Duration" must match a whole log line. "Room for a Duration: " ends in a space, so run()
  // accepts any line that starts with it, whatever value follows.
  QTest::newRow("no Duration: check only")
      << "ffmpeg_killed.mkv" << true << QStringList{"A Duration needs to be written"}
      << QStringList{"No Duration", "Room for a Duration: "} << "No Duration";
  QTest::newRow("finalised") << "ffmpeg_mkv.mkv" << false << QStringList{"The duration does not need to be rewritten"}
                             << QStringList{} << "";
  QTest::newRow("not Matroska") << "expected.tsv" << false << QStringList{"Not a Matroska file"} << QStringList{} << "";
  // No fixture has this name, so run() passes a path in the folder where nothing was copied. The
  // system's error text stands on a second line in the box but after a colon in the log.
  QTest::newRow("missing file") << "none.mkv" << false
                                << QStringList{"Could not open the file\nNo such file or directory"}
                                << QStringList{"Could not open the file: No such file or directory"} << "";
  QTest::newRow("no file name") << "" << false << QStringList{"No file name given"} << QStringList{} << "";
}

void LanguageTest::run() {
  QFETCH(QString, fixture);
  QFETCH(bool, notWrite);
  QFETCH(QStringList, boxes);
  QFETCH(QStringList, logLines);
  QFETCH(QString, stored);

  // The answerer must exist before the click, because the boxes come up while click() is running;
  // their texts are read afterwards.
  BoxAnswerer answerer;
  ExeFolder folder;
  folder.putMarker();
  TForm1 form(folder.exe());
  form.show();
  QString video;
  // Three cases: an empty fixture leaves the file name empty, an existing one is copied, and an
  // unknown one becomes a path to a file that does not exist.
  if (!fixture.isEmpty()) video = QFile::exists(Fixture(fixture)) ? CopyFixture(folder, fixture) : folder.file(fixture);
  form.EdtFileName->setText(video);
  form.CBNotWrite->setChecked(notWrite);
  form.Button2->click();

  QCOMPARE(answerer.texts(), boxes);
  const QStringList log = form.Memo1->toPlainText().split(QLatin1Char('\n'));
  // The order of the lines is not checked. With an empty logLines the loop does nothing, but the
  // search for Japanese below still covers the whole log.
  for (const QString& line : logLines) {
    // A line with values after its words is matched by its beginning.
    const bool found = line.endsWith(QLatin1Char(' '))
                           ? std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(line); })
                           : log.contains(line);
    QVERIFY2(found, qPrintable(line + QStringLiteral(" not in:\n") + form.Memo1->toPlainText()));
  }
  if (!stored.isEmpty()) QCOMPARE(form.LblPlayTime->text(), stored);
  // Nothing the window showed is left in Japanese.
  for (const QString& shown : answerer.texts() + log + QStringList{form.LblLastTime->text(), form.LblPlayTime->text()})
    QVERIFY2(!shown.contains(kJapanese), qPrintable(shown));
}

void LanguageTest::restoreWithoutInfoFile() {
  BoxAnswerer answerer;
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  // The folder is new and Button2 was never clicked, so the video is there but no run has made an
  // info file for it.
  form.EdtFileName->setText(CopyFixture(folder, QStringLiteral("gst_killed.mkv")));
  form.BtnBack->click();
  QCOMPARE(answerer.texts(), QStringList{"The info file is missing"});
}

void LanguageTest::pasteOfSeveralFiles() {
  ExeFolder folder;
  folder.putMarker();
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.EdtFileName->setFocus();
  // The text ends in a newline, yet the expected count is 3: the empty piece after the last
  // newline must not count as a file.
  QGuiApplication::clipboard()->setText(QStringLiteral("/tmp/a.mkv\n/tmp/b.mkv\n/tmp/c.mkv\n"));
  QTest::keySequence(form.EdtFileName, QKeySequence::Paste);
  QCOMPARE(form.EdtFileName->text(), QStringLiteral("/tmp/a.mkv"));
  QVERIFY2(form.Memo1->toPlainText().contains(QStringLiteral("3 files were pasted; only the first is used")),
           qPrintable(form.Memo1->toPlainText()));
}

void LanguageTest::fileDialog() {
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  DialogAnswerer answerer;
  form.ChooseFile();
  // QCOMPARE leaves the slot on failure, so dialogs[0] is not read when no dialog was recorded.
  QCOMPARE(answerer.dialogs.size(), size_t{1});
  QCOMPARE(answerer.dialogs[0].title, QStringLiteral("Open File"));
  QCOMPARE(answerer.dialogs[0].filters,
           QStringList({"Matroska and WebM files (*.mkv *.webm *.mka *.mk3d)", "All files (*)"}));
}

// The moc include has to follow the class, since a Q_OBJECT class defined in a .cpp file gets its
// meta-object code that way.
VANTROLISCA_APP_TEST_MAIN(LanguageTest, kOneScreen)
#include "language_test.moc"
