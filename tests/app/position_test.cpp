// Where the window comes up: a saved or designed position that would leave
// part of the window off the screens is pulled onto the nearest one; one on
// the screens is used as it is, and Top=0 with Left=0 still centres.
#include <QScreen>
#include <QtTest>

#include "app_test_support.h"

namespace {

// Three screens side by side, tops aligned: A 1920x1080, B 1024x600, and C, a
// 1600x1000 panel at a display scale of 2, which the window sees as 800x500.
const char kThreeScreens[] = R"({"screens": [
  {"name": "A", "x": 0, "y": 0, "width": 1920, "height": 1080},
  {"name": "B", "x": 1920, "y": 0, "width": 1024, "height": 600},
  {"name": "C", "x": 2944, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 192, "logicalBaseDpi": 96}
]})";

const QRect kA(0, 0, 1920, 1080);
const QRect kB(1920, 0, 1024, 600);
const QRect kC(2944, 0, 800, 500);

// The designed outer frame: 757 by 168 inside, 4-pixel borders, 30-pixel title bar.
const QSize kOuter(765, 206);

}  // namespace

class PositionTest : public QObject {
  Q_OBJECT

 private slots:
  void reachablePosition_data();
  void reachablePosition();
  void windowComesUpReachable_data();
  void windowComesUpReachable();
};

void PositionTest::reachablePosition_data() {
  QTest::addColumn<QList<QRect>>("screens");
  QTest::addColumn<QPoint>("at");
  QTest::addColumn<QPoint>("placed");
  QTest::addColumn<int>("height");  // outer

  const QRect small(0, 0, 1024, 600);
  const QRect scaled(0, 0, 800, 500);
  QTest::newRow("on the screen") << QList<QRect>{kA} << QPoint(429, 521) << QPoint(429, 521) << 206;
  QTest::newRow("designed position on 1024x600") << QList<QRect>{small} << QPoint(429, 521) << QPoint(259, 394) << 206;
  QTest::newRow("designed position on 1600x1000 at scale 2")
      << QList<QRect>{scaled} << QPoint(429, 521) << QPoint(35, 294) << 206;
  QTest::newRow("narrower than the window: its left edge")
      << QList<QRect>{QRect(0, 0, 640, 480)} << QPoint(300, 100) << QPoint(0, 100) << 206;
  QTest::newRow("title bar above the top") << QList<QRect>{kA} << QPoint(100, -20) << QPoint(100, 0) << 206;
  QTest::newRow("title bar past the left edge") << QList<QRect>{kA} << QPoint(-1, 300) << QPoint(0, 300) << 206;
  QTest::newRow("bottom off, title bar on: pulled up")
      << QList<QRect>{kA} << QPoint(100, 1000) << QPoint(100, 874) << 206;
  QTest::newRow("across two screens, wholly on them: kept")
      << QList<QRect>{kA, kB} << QPoint(1800, 300) << QPoint(1800, 300) << 206;
  QTest::newRow("across two screens, bottom off B: onto B")
      << QList<QRect>{kA, kB} << QPoint(1800, 500) << QPoint(1920, 394) << 206;
  QTest::newRow("mostly on B, title bar off it")
      << QList<QRect>{kA, kB} << QPoint(2500, 100) << QPoint(2179, 100) << 206;
  QTest::newRow("below B, beside A: onto A") << QList<QRect>{kA, kB} << QPoint(2000, 800) << QPoint(1155, 800) << 206;
  QTest::newRow("far to the upper right: onto B")
      << QList<QRect>{kA, kB} << QPoint(9000, -3000) << QPoint(2179, 0) << 206;
  QTest::newRow("far to the left: onto A") << QList<QRect>{kA, kB} << QPoint(-3000, 500) << QPoint(0, 500) << 206;
  QTest::newRow("with the log pane at a saved position on 1024x600: wholly on it")
      << QList<QRect>{small} << QPoint(429, 521) << QPoint(259, 100) << 500;
  QTest::newRow("with the log pane on 1280x800")
      << QList<QRect>{QRect(0, 0, 1280, 800)} << QPoint(429, 521) << QPoint(429, 300) << 500;
  QTest::newRow("taller than the screen: its top edge")
      << QList<QRect>{QRect(0, 0, 1024, 400)} << QPoint(100, 100) << QPoint(100, 0) << 500;
  QTest::newRow("no screens known: kept") << QList<QRect>{} << QPoint(-3000, 500) << QPoint(-3000, 500) << 206;
}

void PositionTest::reachablePosition() {
  QFETCH(QList<QRect>, screens);
  QFETCH(QPoint, at);
  QFETCH(QPoint, placed);
  QFETCH(int, height);
  QCOMPARE(TForm1::ReachablePosition(QRect(at, QSize(kOuter.width(), height)), screens), placed);
}

void PositionTest::windowComesUpReachable_data() {
  QTest::addColumn<QByteArray>("settings");
  // Where the frame's corner is expected; a negative coordinate counts from
  // that screen's right or bottom edge, less the frame's width or height.
  QTest::addColumn<QString>("screen");
  QTest::addColumn<QPoint>("placed");

  QTest::newRow("first start: designed position on A") << QByteArray() << "A" << QPoint(429, 521);
  QTest::newRow("Top=0, Left=100: as saved") << QByteArray("[position]\nTop=0\nLeft=100\n") << "A" << QPoint(100, 0);
  QTest::newRow("on B, partly off it") << QByteArray("[position]\nTop=521\nLeft=2500\n") << "B" << QPoint(-1, -1);
  QTest::newRow("on C at scale 2, partly off it")
      << QByteArray("[position]\nTop=400\nLeft=3000\n") << "C" << QPoint(-1, -1);
  QTest::newRow("far off: onto the nearest, C")
      << QByteArray("[position]\nTop=-3000\nLeft=9000\n") << "C" << QPoint(-1, 0);
  QTest::newRow("Top=0, Left=0: centred") << QByteArray("[position]\nTop=0\nLeft=0\n") << "centre" << QPoint();
}

void PositionTest::windowComesUpReachable() {
  QFETCH(QByteArray, settings);
  QFETCH(QString, screen);
  QFETCH(QPoint, placed);

  QCOMPARE(QGuiApplication::screens().size(), 3);
  ExeFolder folder;
  if (!settings.isEmpty()) ExeFolder::Write(folder.ini(), settings);
  TForm1 form(folder.exe());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QRect outer = form.frameGeometry();

  if (screen == QLatin1String("centre")) {
    // Centred on the desktop, which here puts it across two screens and off
    // the bottom of one: then wholly onto the screen that showed most of it.
    const QRect desktop = form.screen()->virtualGeometry();
    const QPoint centred(desktop.left() + (desktop.width() - outer.width()) / 2,
                         desktop.top() + (desktop.height() - outer.height()) / 2);
    QCOMPARE(TForm1::ReachablePosition(QRect(centred, outer.size()), {kA, kB, kC}), outer.topLeft());
    QVERIFY(kA.contains(outer) || kB.contains(outer));
    return;
  }
  const QRect r = screen == QLatin1String("A") ? kA : screen == QLatin1String("B") ? kB : kC;
  const QPoint expected(placed.x() >= 0 ? placed.x() : r.right() + 1 - outer.width(),
                        placed.y() >= 0 ? placed.y() : r.bottom() + 1 - outer.height());
  // Within the frame's width: offscreen, a frame is 2 device pixels, one
  // pixel on the screen at scale 2, so it is narrower there than where the
  // window was placed from.
  QVERIFY2((outer.topLeft() - expected).manhattanLength() <= 2,
           qPrintable(QStringLiteral("at %1,%2").arg(outer.left()).arg(outer.top())));
  QVERIFY(r.contains(outer));
  // The position that is saved at the close is the one the window came up at.
  QCOMPARE(form.pos(), outer.topLeft());
}

VANTROLISCA_APP_TEST_MAIN(PositionTest, kThreeScreens)
#include "position_test.moc"
