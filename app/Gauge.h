// A horizontal progress gauge: a black bar on white inside a single border,
// with the whole percentage and a percent sign in its middle.
#pragma once

#include <QWidget>

class TGauge : public QWidget {
  Q_OBJECT

 public:
  explicit TGauge(QWidget* parent = nullptr);

  int MinValue() const { return minValue_; }
  int MaxValue() const { return maxValue_; }
  int Progress() const { return progress_; }
  // Kept within MinValue..MaxValue.
  void SetProgress(int value);
  // The whole percentage that the gauge shows.
  int PercentDone() const;
  // What is drawn in the middle, e.g. "42%", or the note while there is one.
  QString Text() const;
  // A text drawn instead of the percentage, until an empty one ends it.
  void SetNote(const QString& note);
  // A text drawn after the percentage, until an empty one ends it.
  void SetHint(const QString& hint);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int minValue_ = 0;
  int maxValue_ = 100;
  int progress_ = 0;
  QString note_;
  QString hint_;
};
