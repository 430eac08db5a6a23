#include "app/StartArguments.h"

#include "app/PathText.h"
#include "app/Translations.h"

const char kStartHelp[] = R"(Usage: vantrolisca [OPTIONS] [FILE...]
Opens the window. With FILE, its full path goes into the file name box; nothing
starts until a button is pressed. Several files are listed, as with a drop, and
Run and Restore act on each in turn. FILE may also be a file:// URI.

  --lang LANG  the window's language: ja (Japanese) or en (English); without
               it, Language= in the settings file, else the locale's (English
               unless the locale is Japanese)
  -h, --help   show this help and exit
  --version    show the version and exit
  --           what follows is a file name, even when it begins with '-'

The toolkit's own options (-platform NAME, -style NAME, -geometry WxH+X+Y,
...) are taken as well.
)";

namespace {

// The toolkit's own options, which it takes out of the command line itself;
// known here so that every other option is refused before the toolkit starts.
const char* const kToolkitWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "title",         "name",   "visual"};
const char* const kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// 0 when `arg` is no toolkit option, else how many arguments it takes up.
int ToolkitOption(const QString& arg, bool valueFollows) {
  QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
  const bool joined = name.contains(QLatin1Char('='));
  name = name.section(QLatin1Char('='), 0, 0);
  for (const char* flag : kToolkitFlags)
    if (!joined && name == QLatin1String(flag)) return 1;
  for (const char* option : kToolkitWithValue)
    if (name == QLatin1String(option)) return joined || !valueFollows ? 1 : 2;
  return 0;
}

// --lang VALUE or --lang=VALUE at args[i]; i moves past a separate value.
void TakeLanguage(const QStringList& args, qsizetype& i, StartArguments& out) {
  const QString& arg = args[i];
  const bool joined = arg.contains(QLatin1Char('='));
  if (!joined && i + 1 >= args.size()) {
    if (out.error.isEmpty()) out.error = QStringLiteral("option '--lang' needs a value (ja or en)");
    return;
  }
  const QString value = joined ? arg.section(QLatin1Char('='), 1) : args[++i];
  WindowLanguage language;
  if (ParseWindowLanguage(value, language))
    out.language = value;
  else if (out.error.isEmpty())
    out.error = QStringLiteral("unknown language '%1' (ja or en)").arg(value);
}

}  // namespace

StartArguments ParseStartArguments(const QStringList& args, const QString& folder) {
  StartArguments out;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (!optionsEnded && arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
      if (const int taken = ToolkitOption(arg, i + 1 < args.size()))
        i += taken - 1;
      else if (arg == QLatin1String("--"))
        optionsEnded = true;
      else if (arg == QLatin1String("-h") || arg == QLatin1String("--help"))
        help = true;
      else if (arg == QLatin1String("--version"))
        version = true;
      else if (arg == QLatin1String("--lang") || arg.startsWith(QLatin1String("--lang=")))
        TakeLanguage(args, i, out);
      else if (out.error.isEmpty())
        out.error = QStringLiteral("unknown option '%1'").arg(arg);
      continue;
    }
    // The shell has taken any quotes off already; a launcher may hand a URI.
    const QString local = LocalPathOfUri(arg);
    out.files << FullPath(local.isEmpty() ? arg : local, folder);
  }
  if (help)
    out.action = StartAction::Help;
  else if (version)
    out.action = StartAction::Version;
  else if (!out.error.isEmpty())
    out.action = StartAction::Error;
  return out;
}
