// Start-up: one window, one event loop, exit code 0 whatever happens.
#include <exception>

#include <QApplication>

#include "app/Unit1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  try {
    QApplication::setApplicationName(QStringLiteral("Vantrolisca"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantrolisca"));
    // FormCreate runs inside the constructor, before the first show; the
    // destructor runs FormDestroy, which saves the settings.
    TForm1 form;
    form.show();
    QApplication::exec();
  } catch (const std::exception& e) {
    ShowExceptionBox(nullptr, QString::fromUtf8(e.what()));
  } catch (...) {
    ShowExceptionBox(nullptr, QString());
  }
  return 0;
}
