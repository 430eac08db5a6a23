// Builds the window's controls as the designed layout draws them: fonts,
// captions that fit their room, and the group box with its caption on the frame.
#pragma once

#include <QGroupBox>
#include <QRadioButton>
#include <QString>

class QCheckBox;
class QFont;
class QLabel;
class QMessageBox;
class QPixmap;
class QPushButton;

// Tahoma at the given character height, or the next family with the glyphs.
QFont DesignedFont(int pixels);

// The window's icon.
QPixmap WindowIcon();

// Narrows a caption's glyphs, at the same height, where it is wider than its room.
void FitText(QWidget* w, const QString& text, int room);

// Makes a message box wide enough for its title beside the title bar's
// buttons: a short text would otherwise cut "Vantrolisca" to "...".
void KeepTitleWhole(QMessageBox& box);
// The room beside a check box's or radio button's indicator.
int RoomBesideIndicator(QWidget* w, bool radio);

// A group box drawn as the designed ones look: the frame's top line runs
// through the middle of the caption.
class TGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// An item of the stage indicator: it shows how far a run came, so a click
// selects nothing, and Tab passes it by.
class TStageItem : public QRadioButton {
 public:
  explicit TStageItem(QWidget* parent) : QRadioButton(parent) { setFocusPolicy(Qt::NoFocus); }

 protected:
  bool hitButton(const QPoint& /*pos*/) const override { return false; }
};

template <typename W>
W* Make(QWidget* parent, const char* name, int left, int top, int width, int height) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(left, top, width, height);
  return w;
}

// The captions come translated.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& caption);
QPushButton* MakeButton(QWidget* parent, const char* name, int left, int top, const QString& caption);
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, int top, const QString& caption, bool checked);
