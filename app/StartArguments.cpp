#include "app/StartArguments.h"

#include "app/PathText.h"

const char kStartHelp[] = R"(Usage: vantrolisca [OPTIONS] [FILE]
Opens the window. With FILE, its full path goes into the file name box; nothing
starts until a button is pressed. Of several files only the first is taken, as
with a drop. FILE may also be a file:// URI.

  -h, --help  show this help and exit
  --version   show the version and exit
  --          what follows is a file name, even when it begins with '-'

The toolkit's own options (-platform, -style, ...) are taken as well.
)";

StartArguments ParseStartArguments(const QStringList& args, const QString& folder) {
  StartArguments out;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  for (const QString& arg : args) {
    if (!optionsEnded && arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
      if (arg == QLatin1String("--")) optionsEnded = true;
      else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) help = true;
      else if (arg == QLatin1String("--version")) version = true;
      else if (out.error.isEmpty()) out.error = QStringLiteral("unknown option '%1'").arg(arg);
      continue;
    }
    // The shell has taken any quotes off already; a launcher may hand a URI.
    const QString local = LocalPathOfUri(arg);
    if (out.file.isEmpty()) out.file = FullPath(local.isEmpty() ? arg : local, folder);
  }
  if (help) out.action = StartAction::Help;
  else if (version) out.action = StartAction::Version;
  else if (!out.error.isEmpty()) out.action = StartAction::Error;
  return out;
}
