// The window as the user meets it: its controls, the log pane's marker file,
// drops, the version box, and Run and Restore through the buttons.
#include <filesystem>
#include <stdexcept>

#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include "app/Gauge.h"
#include "app/StartArguments.h"
#include "app_test_support.h"
#include "fileio/command_lock.h"
#include "port/texts.h"
#include "repair/commands.h"

namespace fs = std::filesystem;

namespace {

QString Caption(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
  if (auto* g = qobject_cast<TGauge*>(w)) return g->Text();
  return w->windowTitle();
}

QStringList LogLines(TForm1& form) { return form.Memo1->toPlainText().split(QLatin1Char('\n')); }

// Drops the files where `target` lies, through the window as the platform would.
void DropFiles(TForm1& form, QWidget* target, const QList<QUrl>& urls) {
  QMimeData mime;
  mime.setUrls(urls);
  // File managers offer the list as plain text too, which a text box would take.
  QStringList lines;
  for (const QUrl& url : urls) lines << url.toString();
  mime.setText(lines.join(QLatin1Char('\n')));
  const QPoint at = target->mapTo(&form, target->rect().center());
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.windowHandle(), &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.windowHandle(), &drop);
}

// A copy of a fixture in the test's folder, with an old modification time.
QString CopyFixture(const ExeFolder& folder, const QString& name) {
  const QString copy = folder.file(name);
  QFile::copy(Fixture(name), copy);
  QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  fs::last_write_time(copy.toStdString(), fs::file_time_type(std::chrono::seconds(1000000000)));
  return copy;
}

// A window whose file name box fails once, as a broken command would.
class FailingForm : public TForm1 {
 public:
  using TForm1::TForm1;
  bool fail = true;
  std::string GetFileName() override {
    if (fail) throw std::runtime_error("disk on fire");
    return TForm1::GetFileName();
  }
};

}  // namespace

class FormTest : public QObject {
  Q_OBJECT

 private slots:
  void runsUnderAJapaneseLocale();
  void controlTable_data();
  void controlTable();
  void captionsFitTheirRoom();
  void windowIsFixedWithoutMaximise();
  void windowIconIsTheInstalledOne();
  void tabOrder();
  void heightFollowsMarker_data();
  void heightFollowsMarker();
  void markerPath_data();
  void markerPath();
  void progressIsClamped_data();
  void progressIsClamped();
  void gaugeDrawsBarAndPercent();
  void stageSelectsOneOrNone();
  void logKeepsLinesWhileHidden();
  void dropPutsFirstFileInBox_data();
  void dropPutsFirstFileInBox();
  void dropWithoutFilesChangesNothing();
  void versionMessage();
  void runThroughButton_data();
  void runThroughButton();
  void restoreThroughButton();
  void newNameClearsTheResult_data();
  void newNameClearsTheResult();
  void emptyBoxSaysHowToNameAFile();
  void clickDuringRunStartsNothing();
  void exceptionInHandlerIsShownAndWindowGoesOn();
  void dialogChoiceGoesIntoBox_data();
  void dialogChoiceGoesIntoBox();
  void pasteTakesTheNamedPath_data();
  void pasteTakesTheNamedPath();
  void optionsAndNameAreTakenAtTheStart();
  void closeBeforeWritingStopsTheRun();
  void closeAfterWritingBeganWaitsForIt();
  void failureSaysWhy_data();
  void failureSaysWhy();
  void boxIconAndFileByOutcome();
  void endBoxSaysWhatCameWithIt();
  void escStopsTheScan();
  void waitForAnotherRunIsShown_data();
  void waitForAnotherRunIsShown();
  void severalNamedFilesAreListed_data();
  void severalNamedFilesAreListed();
  void severalDroppedFilesAreEachFixedAndRestored();
  void dialogColumnsShowWhole();
  void noRoomOffersARepairedCopy_data();
  void noRoomOffersARepairedCopy();
};

void FormTest::controlTable_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QByteArray>("kind");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("pixelSize");
  QTest::addColumn<QString>("state");

  auto row = [](const char* name, const char* parent, const char* kind, QRect geometry, const char* caption,
                int pixelSize, const char* state) {
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << QByteArray(kind) << geometry
                        << QString::fromUtf8(caption) << pixelSize << QString::fromLatin1(state);
  };
  row("Form1", "", "TForm1", QRect(429, 521, 757, 168), "Vantrolisca", 11, "");
  row("Gauge1", "Form1", "TGauge", QRect(24, 140, 711, 20), "0%", 11, "");
  row("Label2", "Form1", "QLabel", QRect(105, 20, 109, 19), "実際の再生時間", 16, "");
  row("LblLastTime", "Form1", "QLabel", QRect(236, 20, 126, 19), "", 16, "");
  row("Label3", "Form1", "QLabel", QRect(105, 52, 125, 19), "コンテナの再生時間", 16, "");
  row("LblPlayTime", "Form1", "QLabel", QRect(236, 52, 126, 19), "", 16, "");
  row("Memo1", "Form1", "QPlainTextEdit", QRect(24, 138, 709, 0), "", 11, "hidden read-only");
  row("EdtFileName", "Form1", "QLineEdit", QRect(24, 111, 709, 21), "", 11, "");
  row("Button2", "Form1", "QPushButton", QRect(24, 21, 75, 25), "実行", 11, "");
  row("RGPrgs", "Form1", "QGroupBox", QRect(568, 8, 145, 97), "処理", 11, "");
  row("RGPrgsItem0", "RGPrgs", "QRadioButton", QRect(8, 15, 135, 19), "TopElement 検索済み", 11, "unchecked");
  row("RGPrgsItem1", "RGPrgs", "QRadioButton", QRect(8, 34, 135, 19), "Segment検索済み", 11, "unchecked");
  row("RGPrgsItem2", "RGPrgs", "QRadioButton", QRect(8, 53, 135, 19), "Segment内 検索済み", 11, "unchecked");
  row("RGPrgsItem3", "RGPrgs", "QRadioButton", QRect(8, 72, 135, 19), "(Simple)Block 取得済み", 11, "unchecked");
  row("BtnBack", "Form1", "QPushButton", QRect(24, 52, 75, 25), "元に戻す", 11, "");
  row("GroupBox1", "Form1", "QGroupBox", QRect(368, 8, 185, 69), "オプション", 11, "");
  row("CBNotWrite", "GroupBox1", "QCheckBox", QRect(3, 16, 177, 17), "最終再生時間の確認だけをする", 11, "unchecked");
  row("CBKeepUpdate", "GroupBox1", "QCheckBox", QRect(3, 39, 177, 17), "ファイルの更新日時を保持する", 11, "checked");
  row("BtnVer", "Form1", "QPushButton", QRect(24, 83, 75, 25), "バージョン情報", 11, "");
}

void FormTest::controlTable() {
  QFETCH(QString, name);
  QFETCH(QString, parent);
  QFETCH(QByteArray, kind);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);
  QFETCH(int, pixelSize);
  QFETCH(QString, state);

  ExeFolder folder;
  TForm1 form(folder.exe());
  QWidget* w = name == QLatin1String("Form1") ? &form : form.findChild<QWidget*>(name);
  QVERIFY2(w, qPrintable(name));
  QVERIFY(w->inherits(kind));
  if (!parent.isEmpty()) QCOMPARE(w->parentWidget()->objectName(), parent);
  QCOMPARE(QRect(w->pos(), w->size()), geometry);
  QCOMPARE(Caption(w), caption);
  QCOMPARE(w->font().pixelSize(), pixelSize);
  // The designed family, or the one with the Japanese glyphs that stands in for it.
  QVERIFY(QStringList({"Tahoma", "Noto Sans CJK JP"}).contains(QFontInfo(w->font()).family()));
  if (state.contains(QLatin1String("checked")))
    QCOMPARE(qobject_cast<QAbstractButton*>(w)->isChecked(), state == QLatin1String("checked"));
  if (state.contains(QLatin1String("hidden"))) QVERIFY(w->isHidden());
  if (state.contains(QLatin1String("read-only"))) {
    QVERIFY(form.Memo1->isReadOnly());
    QCOMPARE(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }
  // The members are the controls the object names find.
  const std::map<QString, QWidget*> members = {{"Memo1", form.Memo1},
                                               {"EdtFileName", form.EdtFileName},
                                               {"Button2", form.Button2},
                                               {"Gauge1", form.Gauge1},
                                               {"RGPrgs", form.RGPrgs},
                                               {"BtnBack", form.BtnBack},
                                               {"CBNotWrite", form.CBNotWrite},
                                               {"Label2", form.Label2},
                                               {"LblLastTime", form.LblLastTime},
                                               {"Label3", form.Label3},
                                               {"LblPlayTime", form.LblPlayTime},
                                               {"CBKeepUpdate", form.CBKeepUpdate},
                                               {"GroupBox1", form.GroupBox1},
                                               {"BtnVer", form.BtnVer}};
  if (auto it = members.find(name); it != members.end()) QCOMPARE(it->second, w);
  QCOMPARE(form.StageIndex(), -1);
}

void FormTest::runsUnderAJapaneseLocale() {
  // These tests check the designed Japanese texts; ctest runs them under
  // LANG=ja_JP.UTF-8 (tests/app/CMakeLists.txt).
  QCOMPARE(LanguageOfLocale(QLocale::system().uiLanguages()), WindowLanguage::Japanese);
}

void FormTest::captionsFitTheirRoom() {
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // The label that shows a time also shows the text for no Duration.
  form.ShowPlayTime(text::kNoDurationLabel);
  const QStringList tooWide = CaptionsThatDoNotFit(form);
  QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join(QLatin1Char('\n'))));
}

void FormTest::windowIsFixedWithoutMaximise() {
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.minimumSize(), form.maximumSize());
  const Qt::WindowFlags flags = form.windowFlags();
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(flags & Qt::WindowMinimizeButtonHint);
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QVERIFY(!form.windowIcon().isNull());
  QCOMPARE(form.windowIcon().availableSizes().value(0), QSize(32, 32));
}

void FormTest::windowIconIsTheInstalledOne() {
  ExeFolder folder;
  TForm1 form(folder.exe());
  const QImage shown = form.windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage installed = QImage(QStringLiteral(VANTROLISCA_ICONS "/32x32/" VANTROLISCA_APP_ID ".png"))
                               .convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(shown.size(), QSize(32, 32));
  QCOMPARE(shown, installed);
  // As designed: 16 colours at most, each one of the VGA palette's.
  QSet<QRgb> colours;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (qAlpha(shown.pixel(x, y)) != 0) colours.insert(shown.pixel(x, y));
  QVERIFY(colours.size() >= 3);
  for (QRgb c : colours) {
    QCOMPARE(qAlpha(c), 255);
    for (int channel : {qRed(c), qGreen(c), qBlue(c)}) QVERIFY(channel == 0 || channel == 128 || channel == 255);
  }
}

void FormTest::tabOrder() {
  ExeFolder folder;
  folder.putMarker();
  TForm1 form(folder.exe());
  const QStringList expected = {"Memo1", "EdtFileName", "Button2", "BtnBack", "CBNotWrite", "CBKeepUpdate", "BtnVer"};
  QStringList seen;
  QWidget* w = form.Memo1;
  do {
    if (expected.contains(w->objectName()) && !seen.contains(w->objectName())) seen << w->objectName();
    w = w->nextInFocusChain();
  } while (w != form.Memo1);
  QCOMPARE(seen, expected);
  for (QWidget* none :
       {static_cast<QWidget*>(form.Gauge1), static_cast<QWidget*>(form.Label2), static_cast<QWidget*>(form.LblLastTime),
        static_cast<QWidget*>(form.Label3), static_cast<QWidget*>(form.LblPlayTime)})
    QCOMPARE(none->focusPolicy(), Qt::NoFocus);
  // The stage indicator shows how far a run came: Tab passes it by (above).
  for (int i = 0; i < 4; ++i) QCOMPARE(form.StageItem(i)->focusPolicy(), Qt::NoFocus);
}

void FormTest::heightFollowsMarker_data() {
  QTest::addColumn<QString>("exeName");
  QTest::addColumn<QString>("markerName");
  QTest::addColumn<int>("outerHeight");

  QTest::newRow("no marker") << "vantrolisca"
                             << "" << 206;
  QTest::newRow("marker") << "vantrolisca"
                          << "vantrolisca.elifterces" << 500;
  QTest::newRow("extension replaced") << "tool.bin"
                                      << "tool.elifterces" << 500;
  QTest::newRow("extension not kept") << "tool.bin"
                                      << "tool.bin.elifterces" << 206;
  QTest::newRow("a folder of that name") << "vantrolisca"
                                         << "vantrolisca.elifterces/" << 206;
}

void FormTest::heightFollowsMarker() {
  QFETCH(QString, exeName);
  QFETCH(QString, markerName);
  QFETCH(int, outerHeight);

  ExeFolder folder;
  if (markerName.endsWith(QLatin1Char('/')))
    QDir().mkdir(folder.file(markerName));
  else if (!markerName.isEmpty())
    ExeFolder::Write(folder.file(markerName), "");
  TForm1 form(folder.file(exeName));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));

  const int client = outerHeight - TForm1::kFrameHeight;
  QCOMPARE(form.size(), QSize(757, client));
  const bool withLog = outerHeight == 500;
  QCOMPARE(form.Memo1->isVisible(), withLog);
  // The anchors: the log's bottom stays 30 pixels above the client's bottom, the gauge's 8.
  QCOMPARE(form.Memo1->geometry(), QRect(24, 138, 709, client - 30 - 138));
  QCOMPARE(form.Gauge1->geometry(), QRect(24, client - 8 - 20, 711, 20));
  // The log fills the space between the file name box and the gauge.
  if (withLog) QVERIFY(form.Memo1->geometry().bottom() < form.Gauge1->geometry().top());
}

void FormTest::markerPath_data() {
  QTest::addColumn<QString>("exe");
  QTest::addColumn<QString>("marker");
  QTest::newRow("no extension") << "/opt/v/vantrolisca"
                                << "/opt/v/vantrolisca.elifterces";
  QTest::newRow("extension") << "/opt/v/Vantrolisca.exe"
                             << "/opt/v/Vantrolisca.elifterces";
  QTest::newRow("last dot only") << "/opt/v/a.b.c"
                                 << "/opt/v/a.b.elifterces";
  QTest::newRow("dot in folder") << "/opt/v.1/vantrolisca"
                                 << "/opt/v.1/vantrolisca.elifterces";
}

void FormTest::markerPath() {
  QFETCH(QString, exe);
  QFETCH(QString, marker);
  QCOMPARE(TForm1::MarkerPath(exe), marker);
}

void FormTest::progressIsClamped_data() {
  QTest::addColumn<int>("percent");
  QTest::addColumn<int>("shown");
  QTest::newRow("below") << -5 << 0;
  QTest::newRow("zero") << 0 << 0;
  QTest::newRow("middle") << 42 << 42;
  QTest::newRow("full") << 100 << 100;
  QTest::newRow("above") << 150 << 100;
}

void FormTest::progressIsClamped() {
  QFETCH(int, percent);
  QFETCH(int, shown);
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.ShowProgress(73);
  form.ShowProgress(percent);
  QCOMPARE(form.Gauge1->Progress(), shown);
  QCOMPARE(form.Gauge1->Text(), QString::number(shown) + QLatin1Char('%'));
  // A hint goes after the percentage (a long scan's Esc), a note instead of it.
  form.Gauge1->SetHint(QStringLiteral("Esc"));
  QCOMPARE(form.Gauge1->Text(), QString::number(shown) + QStringLiteral("%   Esc"));
  form.Gauge1->SetNote(QStringLiteral("note"));
  QCOMPARE(form.Gauge1->Text(), QStringLiteral("note"));
}

void FormTest::gaugeDrawsBarAndPercent() {
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.ShowProgress(50);
  const QImage image = form.Gauge1->grab().toImage();
  QCOMPARE(image.size(), QSize(711, 20));
  auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
  QCOMPARE(at(0, 0), QColor(Qt::black));  // the border
  QCOMPARE(at(710, 19), QColor(Qt::black));
  QCOMPARE(at(5, 10), QColor(Qt::black));  // the bar
  QCOMPARE(at(340, 3), QColor(Qt::black));
  QCOMPARE(at(370, 3), QColor(Qt::white));  // beyond the bar
  QCOMPARE(at(705, 10), QColor(Qt::white));
  // The percentage is drawn around the middle: white on the bar's half, black on the other.
  int whiteOnBar = 0, blackBeyond = 0;
  for (int y = 2; y < 18; ++y)
    for (int x = 320; x < 390; ++x) {
      if (x < 355 && at(x, y) != QColor(Qt::black)) ++whiteOnBar;
      if (x > 356 && at(x, y) != QColor(Qt::white)) ++blackBeyond;
    }
  QVERIFY(whiteOnBar > 10);
  QVERIFY(blackBeyond > 10);
}

void FormTest::stageSelectsOneOrNone() {
  ExeFolder folder;
  TForm1 form(folder.exe());
  for (int stage : {2, 0, 3, -1, 1, -1}) {
    form.SetStage(stage);
    QCOMPARE(form.StageIndex(), stage);
    for (int i = 0; i < 4; ++i) QCOMPARE(form.StageItem(i)->isChecked(), i == stage);
  }
  // Only a run moves it: a click on an item selects nothing.
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  for (int i = 0; i < 4; ++i) {
    QTest::mouseClick(form.StageItem(i), Qt::LeftButton);
    QCOMPARE(form.StageIndex(), -1);
  }
}

void FormTest::logKeepsLinesWhileHidden() {
  ExeFolder folder;
  TForm1 form(folder.exe());
  QVERIFY(form.Memo1->isHidden());
  form.AppendLog("--- 結果 ---");
  form.AppendLog("Cluster Timecode 3000\n");
  form.AppendLog("lgLastTime =3200");
  // A line's own line feed stays part of it.
  QCOMPARE(LogLines(form), QStringList({"--- 結果 ---", "Cluster Timecode 3000", "", "lgLastTime =3200"}));
  form.ClearLog();
  QCOMPARE(form.Memo1->toPlainText(), QString());
}

void FormTest::dropPutsFirstFileInBox_data() {
  QTest::addColumn<QString>("target");
  QTest::newRow("on the box") << "EdtFileName";
  QTest::newRow("on the log") << "Memo1";
  QTest::newRow("on a label") << "Label2";
  QTest::newRow("on the gauge") << "Gauge1";
  QTest::newRow("on a button") << "Button2";
}

void FormTest::dropPutsFirstFileInBox() {
  QFETCH(QString, target);
  BoxAnswerer boxes;
  ExeFolder folder;
  folder.putMarker();
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QStringList files = {folder.file(QStringLiteral("動画 1.mkv")), folder.file(QStringLiteral("b.mkv")),
                             folder.file(QStringLiteral("c.webm"))};
  for (const QString& f : files) ExeFolder::Write(f, "x");
  form.EdtFileName->setText(QStringLiteral("typed by hand"));
  form.ShowLastTime("1:00:00.000");
  form.ShowPlayTime("0:00:01.000");
  form.AppendLog("kept");
  form.SetStage(1);
  form.ShowProgress(30);

  DropFiles(form, form.findChild<QWidget*>(target),
            {QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(files[1]), QUrl::fromLocalFile(files[2])});

  QCOMPARE(form.EdtFileName->text(), files[0]);
  QCOMPARE(QString::fromStdString(form.GetFileName()), files[0]);
  // A drop starts nothing; the times of another file are not left beside it.
  QCOMPARE(form.LblLastTime->text(), QString());
  QCOMPARE(form.LblPlayTime->text(), QString());
  QCOMPARE(LogLines(form), QStringList({"kept"}));
  QCOMPARE(form.StageIndex(), -1);
  QCOMPARE(form.Gauge1->Progress(), 0);
  QCOMPARE(boxes.texts(), QStringList());
}

void FormTest::dropWithoutFilesChangesNothing() {
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.EdtFileName->setText(QStringLiteral("typed"));
  DropFiles(form, form.EdtFileName, {QUrl(QStringLiteral("https://example.org/a.mkv"))});
  QCOMPARE(form.EdtFileName->text(), QStringLiteral("typed"));
  QMimeData text;
  text.setText(QStringLiteral("/tmp/a.mkv"));
  form.OnDropFiles(&text);
  QCOMPARE(form.EdtFileName->text(), QStringLiteral("typed"));
}

void FormTest::versionMessage() {
  BoxAnswerer boxes;
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  form.BtnVer->click();
  QCOMPARE(boxes.texts(), QStringList({"Vantrolisca v0.01 by Quorvel"}));
  QCOMPARE(boxes.boxes[0].title, QStringLiteral("Vantrolisca"));
  QCOMPARE(boxes.boxes[0].buttons, 1);
  // Wide enough for its title beside the title bar's buttons, however short its text.
  QVERIFY(boxes.boxes[0].width >=
          QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("Vantrolisca")) + 180);
}

void FormTest::runThroughButton_data() {
  QTest::addColumn<QString>("fixture");
  QTest::addColumn<bool>("notWrite");
  QTest::addColumn<QStringList>("messages");
  QTest::addColumn<bool>("measured");
  QTest::addColumn<bool>("rewritten");
  QTest::addColumn<QMessageBox::Icon>("icon");  // a result's, or a failure's
  const auto result = QMessageBox::Information;
  const auto failure = QMessageBox::Critical;

  QTest::newRow("unfinished: rewritten") << "gst_killed.mkv" << false << QStringList{"書き換えました"} << true << true
                                         << result;
  QTest::newRow("unfinished: check only")
      << "gst_killed.mkv" << true << QStringList{"時間情報を書き換える必要があります"} << true << false << result;
  // A finished file is measured too: both times are shown beside the verdict.
  QTest::newRow("finalised") << "ffmpeg_mkv.mkv" << false << QStringList{"時間情報を書き換える必要はありません"} << true
                             << false << result;
  QTest::newRow("finalised: check only") << "ffmpeg_mkv.mkv" << true
                                         << QStringList{"時間情報を書き換える必要はありません"} << true << false
                                         << result;
  QTest::newRow("not Matroska") << "expected.tsv" << false << QStringList{"matroskaファイルではありません"} << false
                                << false << failure;
  QTest::newRow("no Duration: one is added")
      << "ffmpeg_killed.mkv" << false << QStringList{"Durationを書き込みました"} << false << true << result;
  QTest::newRow("no Duration: check only")
      << "ffmpeg_killed.mkv" << true << QStringList{"Durationを書き込む必要があります"} << false << false << result;
  QTest::newRow("missing file") << "" << false << QStringList{"fopen error\nNo such file or directory"} << false
                                << false << failure;
}

void FormTest::runThroughButton() {
  QFETCH(QString, fixture);
  QFETCH(bool, notWrite);
  QFETCH(QStringList, messages);
  QFETCH(bool, measured);
  QFETCH(bool, rewritten);
  QFETCH(QMessageBox::Icon, icon);

  BoxAnswerer boxes;
  ExeFolder folder;
  folder.putMarker();
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QString video = fixture.isEmpty() ? folder.file(QStringLiteral("none.mkv")) : CopyFixture(folder, fixture);
  const QByteArray before = ExeFolder::Read(video);
  const auto timeBefore = fixture.isEmpty() ? fs::file_time_type() : fs::last_write_time(video.toStdString());
  form.EdtFileName->setText(video);
  form.CBNotWrite->setChecked(notWrite);
  form.ShowLastTime("earlier");
  form.ShowPlayTime("earlier");
  form.ShowProgress(100);
  form.AppendLog("from an earlier run");

  form.Button2->click();

  QCOMPARE(boxes.texts(), messages);
  // Each box says what kind of end it is, and of which file.
  for (const auto& box : boxes.boxes) {
    QCOMPARE(box.icon, icon);
    QCOMPARE(box.file, video);
  }
  const QStringList log = LogLines(form);
  QVERIFY(!log.contains(QStringLiteral("from an earlier run")));
  const bool infoMade = QFile::exists(video + QStringLiteral(".Vantrolisca"));
  QCOMPARE(infoMade, rewritten);
  if (!rewritten) QCOMPARE(ExeFolder::Read(video), before);
  if (fixture == QLatin1String("expected.tsv")) QCOMPARE(form.EdtFileName->text(), QString());
  // Stopped before the Segment was walked: the gauge is back at 0.
  if (fixture.isEmpty() || fixture == QLatin1String("expected.tsv")) QCOMPARE(form.Gauge1->Progress(), 0);
  if (fixture == QLatin1String("ffmpeg_killed.mkv")) {
    // The stored-time label says what the file holds: no Duration, or the
    // one just added; the log says where it went.
    QCOMPARE(form.LblPlayTime->text(), rewritten ? TimeText(Model(before).lastTime) : QStringLiteral("Durationなし"));
    QCOMPARE(form.LblLastTime->text(), TimeText(Model(before).lastTime));
    QVERIFY(log.contains(QStringLiteral("Durationがありません")));
    QVERIFY(log.contains(QStringLiteral("Duration追加 info_void F5 11")));
    QCOMPARE(form.Gauge1->Progress(), 100);
    return;
  }
  if (!measured) {
    // A run that stops early shows no times of the run before beside its message.
    QCOMPARE(form.LblLastTime->text(), QString());
    QCOMPARE(form.LblPlayTime->text(), QString());
    return;
  }

  const auto row = FixtureRow(fixture);
  QVERIFY(!row.empty());
  // The last time from the independent model of the measurement.
  const ModelMeasurement model =
      ModelMeasure(reinterpret_cast<const uint8_t*>(before.constData()), static_cast<size_t>(before.size()), true);
  QCOMPARE(model.status, model.finalised ? ModelMeasurement::Status::Finalised : ModelMeasurement::Status::Measured);
  const uint32_t lastTime = model.lastTime;
  const uint64_t durationPos = row.at("duration_pos").toULongLong();
  QCOMPARE(model.durationPos, durationPos);
  const double storedMs = row.at("stored_duration_ticks").toDouble() * row.at("timecode_scale").toDouble() / 1e6;
  QCOMPARE(form.LblLastTime->text(), TimeText(lastTime));
  // After a write the stored time is the one just written.
  QCOMPARE(form.LblPlayTime->text(), TimeText(rewritten ? lastTime : static_cast<uint64_t>(storedMs)));
  QCOMPARE(form.StageIndex(), 3);
  QCOMPARE(form.Gauge1->Progress(), 100);
  QVERIFY(log.contains(QStringLiteral("ファイルの更新日時を取得しました")));
  QVERIFY(log.contains(QStringLiteral("--- (Simple)Blockの検索開始 ---")));
  QVERIFY(log.contains(QStringLiteral("Duration ") + QString::number(durationPos, 16).toUpper()));
  QVERIFY(log.contains(QStringLiteral("lgLastTime =%1").arg(lastTime)));
  QCOMPARE(log.contains(QStringLiteral("情報ファイルを作ります")), rewritten);
  // The run's last lines are the ones in view.
  const QScrollBar* bar = form.Memo1->verticalScrollBar();
  QVERIFY(bar->maximum() > 0);
  QCOMPARE(bar->value(), bar->maximum());
  if (!rewritten) return;

  QByteArray expected = before;
  expected.replace(static_cast<qsizetype>(durationPos), 8, Duration8(lastTime));
  QCOMPARE(ExeFolder::Read(video).toHex(), expected.toHex());
  // The keep-time option was ticked.
  QVERIFY(fs::last_write_time(video.toStdString()) == timeBefore);
}

void FormTest::restoreThroughButton() {
  BoxAnswerer boxes;
  ExeFolder folder;
  folder.putMarker();
  TForm1 form(folder.exe());
  form.show();
  const QString video = CopyFixture(folder, QStringLiteral("gst_killed.mkv"));
  const QByteArray original = ExeFolder::Read(video);
  const auto timeBefore = fs::last_write_time(video.toStdString());
  form.EdtFileName->setText(video);
  form.Button2->click();
  QCOMPARE(boxes.texts(), QStringList({"書き換えました"}));
  QVERIFY(ExeFolder::Read(video) != original);

  QCOMPARE(form.LblPlayTime->text(), form.LblLastTime->text());

  // Restore works from the box and the info file alone; the stored-time label
  // shows what it put back, the rest stays as it was.
  form.ShowLastTime("kept");
  form.ShowPlayTime("kept too");
  form.SetStage(1);
  form.ShowProgress(40);
  form.CBNotWrite->setChecked(true);
  boxes.boxes.clear();
  form.BtnBack->click();

  QCOMPARE(boxes.texts(), QStringList({"元に戻しました"}));
  QCOMPARE(ExeFolder::Read(video).toHex(), original.toHex());
  QVERIFY(fs::last_write_time(video.toStdString()) == timeBefore);
  QVERIFY(QFile::exists(video + QStringLiteral(".Vantrolisca")));
  const QStringList log = LogLines(form);
  QCOMPARE(log.size(), 4);
  QCOMPARE(log[0], QStringLiteral("1"));
  QCOMPARE(log[1], QStringLiteral("ファイルの更新日時を取得しました"));
  QCOMPARE(log[3], QStringLiteral("1"));
  QCOMPARE(form.LblLastTime->text(), QStringLiteral("kept"));
  QCOMPARE(form.LblPlayTime->text(), QStringLiteral("0:00:00.000"));
  QCOMPARE(form.StageIndex(), 1);
  QCOMPARE(form.Gauge1->Progress(), 40);

  // Added where there was none: after Restore there is none again.
  const QString added = CopyFixture(folder, QStringLiteral("ffmpeg_killed.mkv"));
  form.EdtFileName->setText(added);
  form.CBNotWrite->setChecked(false);
  form.Button2->click();
  form.BtnBack->click();
  QCOMPARE(form.LblPlayTime->text(), QStringLiteral("Durationなし"));
}

void FormTest::newNameClearsTheResult_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("typed") << "type";
  QTest::newRow("dropped") << "drop";
  QTest::newRow("pasted") << "paste";
  QTest::newRow("chosen in the dialog") << "dialog";
  QTest::newRow("the same name again") << "same";
}

void FormTest::newNameClearsTheResult() {
  QFETCH(QString, how);
  BoxAnswerer boxes;
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QString video = CopyFixture(folder, QStringLiteral("gst_killed.mkv"));
  const QString other = CopyFixture(folder, QStringLiteral("ffmpeg_mkv.mkv"));
  form.EdtFileName->setText(video);
  form.Button2->click();
  QVERIFY(!form.LblLastTime->text().isEmpty());
  QCOMPARE(form.Gauge1->Progress(), 100);
  DialogAnswerer dialogs(how == QLatin1String("dialog") ? other : QString());

  form.EdtFileName->setFocus();
  if (how == QLatin1String("type")) {
    QTest::keyClick(form.EdtFileName, Qt::Key_Backspace);
  } else if (how == QLatin1String("drop")) {
    DropFiles(form, form.Label2, {QUrl::fromLocalFile(other)});
  } else if (how == QLatin1String("paste")) {
    form.EdtFileName->selectAll();
    QGuiApplication::clipboard()->setText(QUrl::fromLocalFile(other).toString());
    QTest::keySequence(form.EdtFileName, QKeySequence::Paste);
  } else if (how == QLatin1String("dialog")) {
    form.ChooseFile();
  } else {
    form.EdtFileName->setText(video);
  }

  const bool same = how == QLatin1String("same");
  QCOMPARE(form.LblLastTime->text().isEmpty(), !same);
  QCOMPARE(form.LblPlayTime->text().isEmpty(), !same);
  QCOMPARE(form.Gauge1->Progress(), same ? 100 : 0);
  QCOMPARE(form.StageIndex(), same ? 3 : -1);
  if (how == QLatin1String("drop") || how == QLatin1String("paste") || how == QLatin1String("dialog"))
    QCOMPARE(form.EdtFileName->text(), other);
}

void FormTest::clickDuringRunStartsNothing() {
  BoxAnswerer boxes;
  ExeFolder folder;
  folder.putMarker();
  TForm1 form(folder.exe());
  form.show();
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  DialogAnswerer dialogs(folder.file(QStringLiteral("other.mkv")));
  const QString video = CopyFixture(folder, QStringLiteral("gst_killed.mkv"));
  const QString other = folder.file(QStringLiteral("other.mkv"));
  ExeFolder::Write(other, "not a video");
  form.EdtFileName->setText(video);

  // Acts as a user in the middle of the run: the scans pump events, which
  // delivers this queued call while the command is still working.
  bool ranDuringCommand = false;
  QMetaObject::invokeMethod(
      &form,
      [&] {
        ranDuringCommand = form.InCommand();
        form.Button2->click();
        form.BtnBack->click();
        // A modal file dialog would hold the run up: it does not open.
        QTest::keyClick(form.EdtFileName, Qt::Key_O, Qt::ControlModifier);
        QTest::mouseDClick(form.EdtFileName, Qt::LeftButton);
        DropFiles(form, form.Label2, {QUrl::fromLocalFile(other)});
      },
      Qt::QueuedConnection);
  form.Button2->click();

  QVERIFY(ranDuringCommand);
  QVERIFY(!form.InCommand());
  // One run, on the name it read at its start: neither a second run nor a
  // restore started, but the drop reached the box.
  QCOMPARE(boxes.texts(), QStringList({"書き換えました"}));
  QCOMPARE(dialogs.dialogs.size(), size_t{0});
  QCOMPARE(form.EdtFileName->text(), other);
  QVERIFY(QFile::exists(video + QStringLiteral(".Vantrolisca")));
  QCOMPARE(ExeFolder::Read(other), QByteArray("not a video"));

  // Once the run is over the buttons work again: this one finds the time it
  // would write standing already.
  form.EdtFileName->setText(video);
  form.Button2->click();
  QCOMPARE(boxes.texts(), QStringList({"書き換えました", "時間情報を書き換える必要はありません"}));
}

void FormTest::exceptionInHandlerIsShownAndWindowGoesOn() {
  BoxAnswerer boxes;
  ExeFolder folder;
  FailingForm form(folder.exe());
  form.show();
  form.Button2->click();
  QCOMPARE(boxes.texts(), QStringList({"disk on fire."}));
  QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
  QVERIFY(!form.InCommand());

  form.fail = false;
  form.Button2->click();
  QCOMPARE(boxes.texts(), QStringList({"disk on fire.", "ファイル名がありません"}));
}

void FormTest::dialogChoiceGoesIntoBox_data() {
  QTest::addColumn<QString>("route");
  QTest::addColumn<bool>("choose");
  QTest::newRow("Ctrl+O, chosen") << "Ctrl+O" << true;
  QTest::newRow("double-click, chosen") << "double-click" << true;
  QTest::newRow("Ctrl+O, cancelled") << "Ctrl+O" << false;
}

void FormTest::dialogChoiceGoesIntoBox() {
  QFETCH(QString, route);
  QFETCH(bool, choose);
  BoxAnswerer boxes;
  ExeFolder folder;
  folder.putMarker();
  const QString named = CopyFixture(folder, QStringLiteral("gst_killed.mkv"));
  const QString chosen = CopyFixture(folder, QStringLiteral("ffmpeg_webm.webm"));
  const QByteArray before = ExeFolder::Read(named);
  TForm1 form(folder.exe());
  form.show();
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.EdtFileName->setText(named);
  form.ShowLastTime("1:00:00.000");
  form.ShowPlayTime("0:00:01.000");
  form.AppendLog("kept");
  form.SetStage(2);
  form.ShowProgress(30);

  DialogAnswerer dialogs(choose ? chosen : QString());
  if (route == QLatin1String("Ctrl+O"))
    QTest::keyClick(form.EdtFileName, Qt::Key_O, Qt::ControlModifier);
  else
    QTest::mouseDClick(form.EdtFileName, Qt::LeftButton);

  QCOMPARE(dialogs.dialogs.size(), size_t{1});
  const auto& d = dialogs.dialogs[0];
  QCOMPARE(d.title, QString::fromUtf8("ファイルを開く"));
  QCOMPARE(d.mode, QFileDialog::ExistingFile);
  QCOMPARE(d.accept, QFileDialog::AcceptOpen);
  // Matroska and WebM first, every file as the other choice.
  QCOMPARE(d.filters.size(), 2);
  for (const char* pattern : {"*.mkv", "*.webm", "*.mka"}) QVERIFY(d.filters[0].contains(QLatin1String(pattern)));
  QCOMPARE(d.filters[1], QString::fromUtf8("すべてのファイル (*)"));
  // It opens where the named file lies, with that file chosen.
  QCOMPARE(d.directory, folder.dir.path());
  QCOMPARE(d.selected, QStringList{named});

  // As a drop: the full path in the box and nothing started; a new name
  // clears what was shown of another file, a cancel changes nothing.
  QCOMPARE(form.EdtFileName->text(), choose ? chosen : named);
  QCOMPARE(form.LblLastTime->text(), choose ? QString() : QStringLiteral("1:00:00.000"));
  QCOMPARE(form.LblPlayTime->text(), choose ? QString() : QStringLiteral("0:00:01.000"));
  QCOMPARE(LogLines(form), QStringList({"kept"}));
  QCOMPARE(form.StageIndex(), choose ? -1 : 2);
  QCOMPARE(form.Gauge1->Progress(), choose ? 0 : 30);
  QCOMPARE(boxes.texts(), QStringList());
  QCOMPARE(ExeFolder::Read(named), before);
  QVERIFY(!QFile::exists(chosen + QStringLiteral(".Vantrolisca")));
}

void FormTest::pasteTakesTheNamedPath_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("how");  // "paste", "paste over all", "type"
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("after");

  QTest::newRow("URI into an empty box") << ""
                                         << "paste"
                                         << "file:///tmp/%E5%8B%95%E7%94%BB%201.mkv"
                                         << QString::fromUtf8("/tmp/動画 1.mkv");
  QTest::newRow("quoted path over the text") << "old name"
                                             << "paste over all"
                                             << "\"/home/u/My Videos/a.mkv\""
                                             << "/home/u/My Videos/a.mkv";
  QTest::newRow("single quotes and a line end") << ""
                                                << "paste"
                                                << "'/x.webm'\n"
                                                << "/x.webm";
  QTest::newRow("quoted name after a folder") << "/tmp/"
                                              << "paste"
                                              << "'x.mkv'"
                                              << "/tmp/x.mkv";
  QTest::newRow("shell-escaped path") << ""
                                      << "paste"
                                      << "/tmp/gst\\ killed.mkv"
                                      << "/tmp/gst killed.mkv";
  QTest::newRow("plain path: as pasted") << ""
                                         << "paste"
                                         << "/tmp/a.mkv"
                                         << "/tmp/a.mkv";
  QTest::newRow("web address: as pasted") << ""
                                          << "paste"
                                          << "https://example.org/a.mkv"
                                          << "https://example.org/a.mkv";
  QTest::newRow("typed quotes stay") << ""
                                     << "type"
                                     << "\"/a.mkv\""
                                     << "\"/a.mkv\"";
  QTest::newRow("typed URI stays") << ""
                                   << "type"
                                   << "file:///a.mkv"
                                   << "file:///a.mkv";
  QTest::newRow("two URIs: the first") << ""
                                       << "paste"
                                       << "file:///tmp/a.mkv\r\nfile:///tmp/b%20c.mkv\r\n"
                                       << "/tmp/a.mkv";
  QTest::newRow("URI list with a comment") << ""
                                           << "paste"
                                           << "# copied\r\nfile:///tmp/dlg%20test.webm\r\n"
                                           << "/tmp/dlg test.webm";
  QTest::newRow("URI list handed over decoded") << ""
                                                << "paste"
                                                << "file:///tmp/t/dlg test.webm"
                                                << "/tmp/t/dlg test.webm";
  QTest::newRow("two paths: the first") << ""
                                        << "paste"
                                        << "/tmp/a.mkv\n/tmp/b.mkv"
                                        << "/tmp/a.mkv";
}

void FormTest::pasteTakesTheNamedPath() {
  QFETCH(QString, before);
  QFETCH(QString, how);
  QFETCH(QString, text);
  QFETCH(QString, after);
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.EdtFileName->setText(before);
  form.EdtFileName->setFocus();
  form.EdtFileName->end(false);
  if (how == QLatin1String("type")) {
    QTest::keyClicks(form.EdtFileName, text);
  } else {
    if (how == QLatin1String("paste over all")) form.EdtFileName->selectAll();
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(form.EdtFileName, QKeySequence::Paste);
  }
  QCOMPARE(form.EdtFileName->text(), after);
  QCOMPARE(QString::fromStdString(form.GetFileName()), after);
  // Of several, one is taken, and the log says so.
  // A text/uri-list's comment lines name no file.
  const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)
                                .filter(QRegularExpression(QStringLiteral("^[^#]")));
  const bool several = lines.size() > 1 && how != QLatin1String("type");
  QCOMPARE(LogLines(form).contains(QStringLiteral("2 個のファイルが貼り付けられました。最初のファイルだけを使います")),
           several);
}

void FormTest::emptyBoxSaysHowToNameAFile() {
  ExeFolder folder;
  TForm1 form(folder.exe());
  QVERIFY(form.EdtFileName->placeholderText().contains(QStringLiteral("ドロップ")));
  QVERIFY(form.EdtFileName->placeholderText().contains(QStringLiteral("Ctrl+O")));
}

void FormTest::optionsAndNameAreTakenAtTheStart() {
  BoxAnswerer boxes;
  ExeFolder folder;
  folder.putMarker();
  TForm1 form(folder.exe());
  form.show();
  const QString video = CopyFixture(folder, QStringLiteral("gst_killed.mkv"));
  const QString other = CopyFixture(folder, QStringLiteral("gst_cut_blockdata.mkv"));
  const QByteArray before = ExeFolder::Read(video);
  const QByteArray otherBefore = ExeFolder::Read(other);
  const auto timeBefore = fs::last_write_time(video.toStdString());
  form.EdtFileName->setText(video);
  form.CBNotWrite->setChecked(false);
  form.CBKeepUpdate->setChecked(true);

  // Mid-run the user changes all three; the run goes on as it began.
  bool ranDuringCommand = false;
  QMetaObject::invokeMethod(
      &form,
      [&] {
        ranDuringCommand = form.InCommand();
        form.CBNotWrite->setChecked(true);
        form.CBKeepUpdate->setChecked(false);
        form.EdtFileName->setText(other);
      },
      Qt::QueuedConnection);
  form.Button2->click();

  QVERIFY(ranDuringCommand);
  QCOMPARE(boxes.texts(), QStringList({"書き換えました"}));
  QByteArray expected = before;
  const ModelMeasurement model = Model(before);
  expected.replace(static_cast<qsizetype>(model.durationPos), 8, Duration8(model.lastTime));
  QCOMPARE(ExeFolder::Read(video).toHex(), expected.toHex());
  QVERIFY(fs::last_write_time(video.toStdString()) == timeBefore);
  QVERIFY(QFile::exists(video + QStringLiteral(".Vantrolisca")));
  QCOMPARE(ExeFolder::Read(other), otherBefore);
  QVERIFY(!QFile::exists(other + QStringLiteral(".Vantrolisca")));
  // The user's changes stay in the window.
  QCOMPARE(form.EdtFileName->text(), other);
  QVERIFY(form.CBNotWrite->isChecked());
  QVERIFY(!form.CBKeepUpdate->isChecked());
}

void FormTest::closeBeforeWritingStopsTheRun() {
  BoxAnswerer boxes;
  ExeFolder folder;
  folder.putMarker();
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QString video = CopyFixture(folder, QStringLiteral("gst_killed.mkv"));
  const QByteArray before = ExeFolder::Read(video);
  const QStringList filesBefore = QDir(folder.dir.path()).entryList(QDir::Files);
  form.EdtFileName->setText(video);

  // The user closes the window while the run measures.
  bool closed = true;
  bool visible = false;
  bool asked = false;
  QMetaObject::invokeMethod(
      &form,
      [&] {
        closed = form.close();
        visible = form.isVisible();
        asked = form.CloseRequested();
      },
      Qt::QueuedConnection);
  form.Button2->click();

  // Held while the command ran, in sight; then the window closed.
  QVERIFY(!closed);
  QVERIFY(visible);
  QVERIFY(asked);
  QVERIFY(!form.isVisible());
  QVERIFY(!form.InCommand());
  // The run stopped quietly with nothing written and no backup left behind.
  QCOMPARE(boxes.texts(), QStringList());
  QCOMPARE(ExeFolder::Read(video), before);
  QCOMPARE(QDir(folder.dir.path()).entryList(QDir::Files), filesBefore);
}

// Esc while the run measures stops it as a close would, before anything is
// written; the window stays, and its gauge says the run was stopped until the
// next one.
void FormTest::escStopsTheScan() {
  BoxAnswerer boxes;
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  const QString video = CopyFixture(folder, QStringLiteral("gst_killed.mkv"));
  const QByteArray before = ExeFolder::Read(video);
  form.EdtFileName->setText(video);
  bool asked = false;
  QMetaObject::invokeMethod(
      &form,
      [&] {
        QTest::keyClick(&form, Qt::Key_Escape);
        asked = form.CloseRequested();
      },
      Qt::QueuedConnection);
  form.Button2->click();
  QVERIFY(asked);
  QVERIFY(form.isVisible());
  QVERIFY(!form.CloseRequested());
  QCOMPARE(boxes.texts(), QStringList());
  QCOMPARE(ExeFolder::Read(video), before);
  QVERIFY(!QFile::exists(video + QStringLiteral(".Vantrolisca")));
  QCOMPARE(form.Gauge1->Text(), QStringLiteral("中止しました"));
  // Esc outside a command does nothing; the next run goes through.
  QTest::keyClick(&form, Qt::Key_Escape);
  QVERIFY(!form.CloseRequested());
  form.Button2->click();
  QCOMPARE(boxes.texts(), QStringList({"書き換えました"}));
  QCOMPARE(form.Gauge1->Text(), QStringLiteral("100%"));
}

namespace {

// Closes itself, once, at its first call from the command after the backup
// file appeared: the write has begun.
class ClosingForm : public TForm1 {
 public:
  using TForm1::TForm1;
  QString info;
  bool asked = false;
  bool closed = true;
  bool visible = false;

  void ShowFileMessage(const std::string& message, const std::string& reason, const std::string& file) override {
    CloseOnceWriting();
    TForm1::ShowFileMessage(message, reason, file);
  }
  void AppendLog(const std::string& text) override {
    CloseOnceWriting();
    TForm1::AppendLog(text);
  }
  void ProcessMessages() override {
    CloseOnceWriting();
    TForm1::ProcessMessages();
  }

 private:
  void CloseOnceWriting() {
    if (asked || !InCommand() || !QFile::exists(info)) return;
    asked = true;
    closed = close();
    visible = isVisible();
  }
};

}  // namespace

void FormTest::closeAfterWritingBeganWaitsForIt() {
  BoxAnswerer boxes;
  ExeFolder folder;
  folder.putMarker();
  ClosingForm form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QString video = CopyFixture(folder, QStringLiteral("gst_killed.mkv"));
  const QByteArray before = ExeFolder::Read(video);
  form.info = video + QStringLiteral(".Vantrolisca");
  form.EdtFileName->setText(video);

  form.Button2->click();

  QVERIFY(form.asked);
  QVERIFY(!form.closed);
  QVERIFY(form.visible);
  // The write ran to its end and said so; then the window closed.
  QCOMPARE(boxes.texts(), QStringList({"書き換えました"}));
  QByteArray expected = before;
  const ModelMeasurement model = Model(before);
  expected.replace(static_cast<qsizetype>(model.durationPos), 8, Duration8(model.lastTime));
  QCOMPARE(ExeFolder::Read(video).toHex(), expected.toHex());
  QVERIFY(!form.isVisible());
}

void FormTest::failureSaysWhy_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("reason");
  QTest::newRow("missing file") << "none.mkv"
                                << "No such file or directory";
  QTest::newRow("name too long") << QString(300, QLatin1Char('n')) + QStringLiteral(".mkv") << "File name too long";
  QTest::newRow("a folder") << "folder.mkv"
                            << "Is a directory";
}

void FormTest::failureSaysWhy() {
  QFETCH(QString, name);
  QFETCH(QString, reason);
  BoxAnswerer boxes;
  ExeFolder folder;
  folder.putMarker();
  TForm1 form(folder.exe());
  form.show();
  if (name == QLatin1String("folder.mkv")) QVERIFY(QDir().mkdir(folder.file(name)));
  form.EdtFileName->setText(folder.file(name));
  form.Button2->click();
  // The box as designed, with the system's reason on a second line; the log has it too.
  QCOMPARE(boxes.texts(), QStringList({QStringLiteral("fopen error\n") + reason}));
  QVERIFY2(LogLines(form).contains(QStringLiteral("fopen error: ") + reason), qPrintable(form.Memo1->toPlainText()));
}

// What is said with the end comes in its box, not a box of its own: a time
// not kept and why (the box then warns), writers that could not be checked.
void FormTest::endBoxSaysWhatCameWithIt() {
  BoxAnswerer boxes;
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  const std::string video = "/videos/a.mkv";
  form.ShowEndMessage(text::kRewritten, "", {std::string(text::kSetTimeFailed) + ": Operation not permitted"}, video);
  form.ShowEndMessage(text::kAdded, "", {std::string(text::kLogWritersUnknown) + ": a network or FUSE file system"},
                      video);
  form.ShowEndMessage(text::kRestored, "", {}, video);
  QCOMPARE(boxes.boxes.size(), size_t{3});
  QCOMPARE(boxes.boxes[0].text, QStringLiteral("書き換えました\n\n更新日時設定失敗: Operation not permitted"));
  QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
  QCOMPARE(boxes.boxes[0].file, QString::fromStdString(video));
  QCOMPARE(
      boxes.boxes[1].text,
      QStringLiteral(
          "Durationを書き込みました\n\n書き込み中のプロセスを確認できませんでした: a network or FUSE file system"));
  QCOMPARE(boxes.boxes[1].icon, QMessageBox::Information);
  QCOMPARE(boxes.boxes[2].text, QStringLiteral("元に戻しました"));
}

void FormTest::boxIconAndFileByOutcome() {
  // What failed: the error icon; what was refused, nothing done: the warning
  // icon; a result: the information icon. Every outcome has its class here.
  const auto failure = QMessageBox::Critical;
  const auto refusal = QMessageBox::Warning;
  const auto result = QMessageBox::Information;
  const std::map<std::string, QMessageBox::Icon> run = {{"no_file_name", refusal},
                                                        {"open_failed", failure},
                                                        {"not_regular_file", refusal},
                                                        {"not_matroska", failure},
                                                        {"empty_file", failure},
                                                        {"no_repair_needed", result},
                                                        {"no_duration", failure},
                                                        {"not_measured", failure},
                                                        {"already_correct", result},
                                                        {"checked", result},
                                                        {"open_for_write_failed", failure},
                                                        {"backup_failed", failure},
                                                        {"file_changed", refusal},
                                                        {"rewritten", result},
                                                        {"rewrite_incomplete", failure},
                                                        {"checked_addable", result},
                                                        {"added", result},
                                                        {"no_room", refusal},
                                                        {"nothing_to_measure", failure},
                                                        {"recording", refusal},
                                                        {"busy", refusal},
                                                        {"copied", result},
                                                        {"copy_failed", failure}};
  const std::map<std::string, QMessageBox::Icon> restore = {
      {"no_file_name", refusal}, {"not_regular_file", refusal},   {"info_missing", failure},
      {"info_bad", failure},     {"info_foreign", refusal},       {"open_for_write_failed", failure},
      {"restored", result},      {"restore_incomplete", failure}, {"recording", refusal},
      {"busy", refusal}};
  std::vector<std::pair<std::string, QMessageBox::Icon>> cases;  // message, icon
  const auto add = [&](const OutcomeText& o, const std::map<std::string, QMessageBox::Icon>& expected) {
    if (!o.message) return;
    const auto found = expected.find(o.name);
    QVERIFY2(found != expected.end(), o.name);
    cases.emplace_back(o.message, found->second);
  };
  for (RunOutcome o : AllRunOutcomes()) add(Describe(o), run);
  for (RestoreOutcome o : AllRestoreOutcomes()) add(Describe(o), restore);
  // Said on the way, before the end's own box.
  for (const char* m : {text::kInfoNotWritten, text::kGetTimeFailed, text::kSetTimeFailed})
    cases.emplace_back(m, failure);

  BoxAnswerer boxes;
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  const QString video = QString::fromUtf8("/videos/録画 1.mkv");
  for (const auto& [message, icon] : cases) {
    form.ShowFileMessage(message, "Permission denied", video.toStdString());
    QVERIFY(!boxes.boxes.empty());
    const auto& box = boxes.boxes.back();
    QVERIFY2(box.icon == icon, message.c_str());
    QCOMPARE(box.text, QString::fromStdString(message) + QStringLiteral("\nPermission denied"));
    QCOMPARE(box.file, video);
  }
  QCOMPARE(boxes.boxes.size(), cases.size());
  // The version is a notice, and about no file.
  form.BtnVer->click();
  QCOMPARE(boxes.boxes.back().icon, result);
  QCOMPARE(boxes.boxes.back().file, QString());
}

void FormTest::waitForAnotherRunIsShown_data() {
  QTest::addColumn<bool>("letGo");  // the other run ends during the wait
  QTest::newRow("the other run ends") << true;
  QTest::newRow("it holds the file for the whole wait") << false;
}

void FormTest::waitForAnotherRunIsShown() {
  QFETCH(bool, letGo);
  BoxAnswerer boxes;
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QString video = CopyFixture(folder, QStringLiteral("gst_killed.mkv"));
  // Another command holds the file, as a second copy of the tool would.
  CommandLock other;
  QCOMPARE(other.Take(video.toStdString(), std::chrono::milliseconds(0)), LockResult::Taken);
  form.EdtFileName->setText(video);
  const QString waiting = QString::fromUtf8("別の実行が終わるのを待っています");
  bool seen = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (form.Gauge1->Text() != waiting || !form.InCommand()) return;
    seen = true;
    if (letGo) other.Release();
  });
  look.start(5);

  form.Button2->click();

  QVERIFY(seen);
  QCOMPARE(form.Gauge1->Text(), QStringLiteral("%1%").arg(form.Gauge1->PercentDone()));
  if (letGo) {
    QCOMPARE(boxes.texts(), QStringList({"書き換えました"}));
    return;
  }
  QCOMPARE(boxes.texts(), QStringList({"別の実行がこのファイルを使用中のため処理しませんでした"}));
  QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
  QCOMPARE(boxes.boxes[0].file, video);
}

void FormTest::severalNamedFilesAreListed_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QStringList>("listed");  // the names in the folder; none for no list
  QTest::newRow("one file") << QStringList{"-platform", "offscreen", "a.mkv"} << QStringList{};
  QTest::newRow("no file") << QStringList{} << QStringList{};
  QTest::newRow("two files") << QStringList{"a.mkv", "b.mkv"} << QStringList{"a.mkv", "b.mkv"};
  QTest::newRow("three, one after --") << QStringList{"a.mkv", "b.mkv", "--", "-c.mkv"}
                                       << QStringList{"a.mkv", "b.mkv", "-c.mkv"};
}

// Several names at the start are listed, the first in the name box, as a
// drop of several lists them; one is named as before, with no list and no box.
void FormTest::severalNamedFilesAreListed() {
  QFETCH(QStringList, args);
  QFETCH(QStringList, listed);
  BoxAnswerer boxes;
  ExeFolder folder;
  const StartArguments start = ParseStartArguments(args, folder.dir.path());
  TForm1 form(folder.exe());
  const int designed = form.height();
  form.OpenNamed(start.files);
  form.show();
  QCOMPARE(form.EdtFileName->text(), args.isEmpty() ? QString() : folder.file(QStringLiteral("a.mkv")));
  QStringList full;
  for (const QString& name : listed) full << folder.file(name);
  QCOMPARE(form.Listed(), full);
  QCOMPARE(form.LstFiles->isVisible(), !listed.isEmpty());
  QCOMPARE(form.LstFiles->topLevelItemCount(), listed.size());
  QCOMPARE(form.height(), designed + (listed.isEmpty() ? 0 : TForm1::kListHeight));
  QTest::qWait(100);
  QCOMPARE(boxes.texts(), QStringList());
}

// A night of crashed recordings dropped at once: each is listed, and Run and
// then Restore act on every one in turn, a failure not stopping the others;
// each row shows the file's measured and stored times and its outcome, and one
// box ends the pass. The times are expected.tsv's (walker and mkvinfo).
void FormTest::severalDroppedFilesAreEachFixedAndRestored() {
  BoxAnswerer boxes;
  ExeFolder folder;
  folder.putMarker();
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const int designed = form.height();
  const QString rewrite = CopyFixture(folder, QStringLiteral("gst_killed.mkv"));
  const QString none = folder.file(QStringLiteral("not a video.mkv"));
  ExeFolder::Write(none, "not a video");
  const QString add = CopyFixture(folder, QStringLiteral("ffmpeg_killed.mkv"));
  const QStringList files = {rewrite, none, add};
  QList<QByteArray> before;
  for (const QString& f : files) before << ExeFolder::Read(f);
  DropFiles(form, form.EdtFileName,
            {QUrl::fromLocalFile(rewrite), QUrl::fromLocalFile(none), QUrl::fromLocalFile(add)});
  QCOMPARE(form.Listed(), files);
  QCOMPARE(form.EdtFileName->text(), rewrite);
  QCOMPARE(form.height(), designed + TForm1::kListHeight);
  QCOMPARE(boxes.texts(), QStringList());
  const auto row = [&](int i) {
    QStringList cells;
    for (int c = 0; c < 4; ++c) cells << form.LstFiles->topLevelItem(i)->text(c);
    return cells;
  };

  form.Button2->click();
  QCOMPARE(row(0), QStringList({rewrite, "0:00:02.602", "0:00:02.602", "書き換えました"}));
  QCOMPARE(row(1), QStringList({none, "", "", "matroskaファイルではありません"}));
  QCOMPARE(row(2), QStringList({add, "0:00:02.200", "0:00:02.200", "Durationを書き込みました"}));
  QCOMPARE(boxes.texts(), QStringList({"3 個のファイルを処理しました。うまくいかなかったファイルがあります"}));
  QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
  QVERIFY(ExeFolder::Read(rewrite) != before[0]);
  QCOMPARE(ExeFolder::Read(none), before[1]);
  QVERIFY(ExeFolder::Read(add) != before[2]);
  // Every file's account in the log, each under its name.
  for (const QString& f : files) QVERIFY(LogLines(form).contains(f));

  form.BtnBack->click();
  QCOMPARE(row(0), QStringList({rewrite, "0:00:02.602", "0:00:00.000", "元に戻しました"}));
  QCOMPARE(row(1), QStringList({none, "", "", "情報ファイルがありません"}));
  QCOMPARE(row(2), QStringList({add, "0:00:02.200", "Durationなし", "元に戻しました"}));
  for (int i = 0; i < 3; ++i) QCOMPARE(ExeFolder::Read(files[i]), before[i]);
  QCOMPARE(boxes.texts().size(), 2);

  // A name typed by hand is one file again: the list goes.
  form.EdtFileName->setFocus();
  QTest::keyClick(form.EdtFileName, Qt::Key_X);
  QVERIFY(form.Listed().isEmpty());
  QVERIFY(!form.LstFiles->isVisible());
  QCOMPARE(form.height(), designed);
}

void FormTest::dialogColumnsShowWhole() {
  ExeFolder folder;
  // A size of hundreds of MiB, and the longest of the kinds the filter lists.
  const QString big = folder.file(QStringLiteral("recording.mkv"));
  ExeFolder::Write(big, "");
  QVERIFY(QFile::resize(big, 279'172'874));
  CopyFixture(folder, QStringLiteral("chromium_live.webm"));
  TForm1 form(folder.exe());
  form.show();
  form.EdtFileName->setText(big);
  QStringList cut;
  int rows = 0;
  DialogAnswerer dialogs;
  dialogs.onOpen = [&](QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(view);
    QVERIFY(view->isVisible());
    // The list is read in the background.
    QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) == 2);
    rows = view->model()->rowCount(view->rootIndex());
    QCoreApplication::processEvents();
    const QHeaderView* header = view->header();
    for (int column = 1; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      // A cell draws its text inside a focus frame's margin and a pixel on each side.
      const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
      int needed = header->sectionSizeHint(column);
      for (int row = 0; row < rows; ++row) {
        const QString cell = view->model()->index(row, column, view->rootIndex()).data().toString();
        needed = std::max(needed, view->fontMetrics().horizontalAdvance(cell) + margins);
      }
      if (header->sectionSize(column) < needed)
        cut << QStringLiteral("column %1: %2 < %3").arg(column).arg(header->sectionSize(column)).arg(needed);
    }
    // And all of them in sight, without scrolling sideways.
    const int last = header->logicalIndex(header->count() - 1);
    if (header->sectionViewportPosition(last) + header->sectionSize(last) > view->viewport()->width())
      cut << QStringLiteral("the last column ends beyond the list");
  };
  form.ChooseFile();
  QCOMPARE(dialogs.dialogs.size(), size_t{1});
  QCOMPARE(rows, 2);
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void FormTest::noRoomOffersARepairedCopy_data() {
  QTest::addColumn<bool>("save");
  QTest::newRow("saved") << true;
  QTest::newRow("declined") << false;
}

// A recording with no room for its Duration (mediabunny, append-only): the
// box says so, names the copy it offers, and its button opens the save
// dialog beside the video; the copy is then written under the name chosen,
// the video left as it was.
void FormTest::noRoomOffersARepairedCopy() {
  QFETCH(bool, save);
  BoxAnswerer boxes;
  if (save) boxes.press = QStringLiteral("SaveCopy");
  ExeFolder folder;
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QString video = folder.file(QStringLiteral("rec.webm"));
  QVERIFY(QFile::copy(Fixture(QStringLiteral("js/mediabunny_append_killed.webm")), video));
  const QByteArray before = ExeFolder::Read(video);
  const QString copy = folder.file(QStringLiteral("rec_copy.webm"));
  DialogAnswerer dialogs(copy);
  form.EdtFileName->setText(video);
  form.Button2->click();

  QVERIFY(!boxes.boxes.empty());
  QCOMPARE(boxes.boxes[0].text,
           QStringLiteral("Durationを書き込む場所がありません\n修復したコピーを別のファイルに保存できます"));
  QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
  QCOMPARE(boxes.boxes[0].file, video);
  QCOMPARE(boxes.boxes[0].buttons, 2);
  QCOMPARE(ExeFolder::Read(video), before);
  QVERIFY(!QFile::exists(video + QStringLiteral(".Vantrolisca")));
  if (!save) {
    QCOMPARE(boxes.boxes.size(), size_t{1});
    QVERIFY(dialogs.dialogs.empty());
    QVERIFY(!QFile::exists(copy));
    return;
  }
  QCOMPARE(dialogs.dialogs.size(), size_t{1});
  QCOMPARE(dialogs.dialogs[0].accept, QFileDialog::AcceptSave);
  QCOMPARE(QDir(dialogs.dialogs[0].directory), QFileInfo(video).dir());
  QVERIFY(!dialogs.dialogs[0].selected.isEmpty());
  QCOMPARE(QFileInfo(dialogs.dialogs[0].selected.constFirst()).fileName(), QStringLiteral("rec_fixed.webm"));
  QCOMPARE(boxes.boxes.size(), size_t{2});
  QCOMPARE(boxes.boxes[1].text, QStringLiteral("修復したコピーを保存しました"));
  QCOMPARE(boxes.boxes[1].icon, QMessageBox::Information);
  QCOMPARE(boxes.boxes[1].file, copy);
  QVERIFY(QFile::exists(copy));
  QVERIFY(ExeFolder::Read(copy).size() > before.size());
}

VANTROLISCA_APP_TEST_MAIN(FormTest, kOneScreen)
#include "form_test.moc"
