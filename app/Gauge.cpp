/*
 * Draws a percentage bar with text centred over it. Each setter returns early on an unchanged
 * value, and otherwise stores it and schedules a repaint. The paint handler then works out both
 * bar and text afresh from the stored state.
 */
#include "app/Gauge.h"

#include <algorithm>

#include <QPainter>

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  // Qt skips erasing the background, so paintEvent must keep covering every pixel, border and
  // inside alike.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::SetProgress(int value) {
  value = std::clamp(value, minValue_, maxValue_);
  if (value == progress_) return;
  progress_ = value;
  update();
}

int TGauge::PercentDone() const {
  const int range = maxValue_ - minValue_;
  return range == 0 ? 0 : (progress_ - minValue_) * 100 / range;
}

QString TGauge::Text() const {
  if (!note_.isEmpty()) return note_;
  const QString percent = QString::number(PercentDone()) + QLatin1Char('%');
  return hint_.isEmpty() ? percent : percent + QStringLiteral("   ") + hint_;
}

void TGauge::SetHint(const QString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  update();
}

void TGauge::SetNote(const QString& note) {
  if (note == note_) return;
  note_ = note;
  update();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect all = rect();
  p.setPen(Qt::black);
  p.drawRect(all.adjusted(0, 0, -1, -1));
  const QRect inside = all.adjusted(1, 1, -1, -1);
  p.fillRect(inside, Qt::white);
  QRect bar = inside;
  // Integer division rounds down: at 42 percent, an inside 198 pixels wide gets a bar of 198 * 42
  // / 100 = 83.
  bar.setWidth(inside.width() * PercentDone() / 100);
  p.fillRect(bar, Qt::black);

  // The text reads black on the white part and white on the bar, as the
  // classic gauge drew it, so it stays legible wherever the bar ends.
  const QString text = Text();
  p.setFont(font());
  p.setClipRect(inside);
  p.setPen(Qt::black);
  p.drawText(inside, Qt::AlignCenter, text);
  if (!bar.isEmpty()) {
    // Replaces the earlier clip; the same rectangle and alignment make the white glyphs land
    // exactly on the black ones.
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(inside, Qt::AlignCenter, text);
  }
}
