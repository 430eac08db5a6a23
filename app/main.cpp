// Start-up: the command line, then one window and one event loop.
#include <cstdio>
#include <exception>

#include <QApplication>
#include <QDir>
#include <QFile>

#include "app/StartArguments.h"
#include "app/Translations.h"
#include "app/Unit1.h"
#include "version/version.h"

namespace {

StartArguments Parse(int argc, char* argv[]) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QFile::decodeName(argv[i]);
  return ParseStartArguments(args, QDir::currentPath());
}

}  // namespace

int main(int argc, char* argv[]) {
  // --help, --version and a wrong option are answered before the toolkit
  // starts, so they need no display.
  const StartArguments early = Parse(argc, argv);
  if (early.action == StartAction::Help) {
    std::fputs(kStartHelp, stdout);
    return 0;
  }
  if (early.action == StartAction::Version) {
    std::printf("%s\n", kVersionText);
    return 0;
  }
  if (early.action == StartAction::Error) {
    std::fprintf(stderr, "vantrolisca: %s\nTry 'vantrolisca --help'.\n", qPrintable(early.error));
    return 2;
  }

  QApplication app(argc, argv);
  // The toolkit has taken its own options out of argv by now.
  const StartArguments start = Parse(argc, argv);
  // Chosen before the window is made: its captions are set as it is built.
  SpeakTheWindowsLanguage(app, LanguageForStart(start.language, QCoreApplication::applicationFilePath()));
  try {
    QApplication::setApplicationName(QStringLiteral("Vantrolisca"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantrolisca"));
    // Lets a Wayland desktop find the desktop entry, and with it the icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(VANTROLISCA_APP_ID));
    // FormCreate runs inside the constructor, before the first show; the
    // destructor runs FormDestroy, which saves the settings.
    TForm1 form;
    form.OpenNamed(start.files);
    form.show();
    QApplication::exec();
  } catch (const std::exception& e) {
    ShowExceptionBox(nullptr, QString::fromUtf8(e.what()));
  } catch (...) {
    ShowExceptionBox(nullptr, QString());
  }
  return 0;
}
