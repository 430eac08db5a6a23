// The window's command line: `vantrolisca [FILE]`, --lang, --help and --version.
#pragma once

#include <QString>
#include <QStringList>

enum class StartAction {
  Window,   // open the window, with `files` named in it
  Help,     // print kStartHelp and end
  Version,  // print the version text and end
  Error,    // print `error` and the way to the help, end with status 2
};

struct StartArguments {
  StartAction action = StartAction::Window;
  QString file;       // the first file's full path
  QStringList files;  // every file named, full paths, in order
  QString error;      // for StartAction::Error
  QString language;   // "ja" or "en" from --lang; empty when not given
};

extern const char kStartHelp[];

// `args` are the arguments after the program's name; a relative FILE is taken
// from `folder`. --help wins over --version, and both over an error.
StartArguments ParseStartArguments(const QStringList& args, const QString& folder);
