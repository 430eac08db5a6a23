#include "app/FormWidgets.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>

// Tahoma is rarely installed on Linux; the next family has the Japanese glyphs
// the captions need.
QFont DesignedFont(int pixels) {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans CJK"),
                    QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
  font.setPixelSize(pixels);
  return font;
}

// The installed icon's 32-pixel picture: 32 by 32 in the 16 VGA colours, a
// strip of film with a play mark (app/desktop/vantrolisca.svg).
QPixmap WindowIcon() { return QPixmap(QStringLiteral(":/window-icon.png")); }

void KeepTitleWhole(QMessageBox& box) {
  // The title bar is the window manager's; the application's font stands in
  // for its font, and the room covers an icon and three buttons beside it.
  constexpr int kTitleBarFurniture = 180;
  const int width = QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle()) + kTitleBarFurniture;
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

// The layout was drawn for a font with proportional kana; where a caption of
// ours is wider than its room, its glyphs are narrowed at the same height.
void FitText(QWidget* w, const QString& text, int room) {
  QFont font = w->font();
  const int width = QFontMetrics(font).horizontalAdvance(text);
  if (width <= room || width == 0) return;
  font.setStretch(std::max(50, room * 100 / width));
  w->setFont(font);
}

int RoomBesideIndicator(QWidget* w, bool radio) {
  const QStyle* style = w->style();
  const int indicator =
      style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, w);
  const int spacing =
      style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
  return w->width() - indicator - spacing - 2;
}

// The toolkit's own group box puts the caption above the frame, where it
// crowds the items laid out for the other kind.
void TGroupBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFontMetrics fm(font());
  const int top = fm.height() / 2;
  const QRect frame = rect().adjusted(0, top, -2, -2);
  // Etched: a shadow line with a light line beside it.
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(frame);
  p.setPen(palette().color(QPalette::Light));
  p.drawRect(frame.translated(1, 1));
  const QString caption = title();
  if (caption.isEmpty()) return;
  const QRect text(8, 0, fm.horizontalAdvance(caption) + 4, fm.height());
  p.fillRect(text, palette().color(QPalette::Window));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(text, Qt::AlignCenter, caption);
}

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& caption) {
  auto* label = Make<QLabel>(parent, name, left, top, width, height);
  label->setTextFormat(Qt::PlainText);
  label->setText(caption);
  label->setFont(DesignedFont(16));
  // Centred: the fallback font's line is taller than the label, and top
  // alignment would cut the foot of the ideographs.
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FitText(label, label->text(), width);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, int top, const QString& caption) {
  auto* button = Make<QPushButton>(parent, name, left, top, 75, 25);
  button->setText(caption);
  button->setAutoDefault(false);
  FitText(button, button->text(), button->width() - 8);
  return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, int top, const QString& caption, bool checked) {
  auto* box = Make<QCheckBox>(parent, name, 3, top, 177, 17);
  box->setText(caption);
  box->setChecked(checked);
  FitText(box, box->text(), RoomBesideIndicator(box, false));
  return box;
}
