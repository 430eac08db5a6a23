#include "app/PathText.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

QString LocalPathOfUri(const QString& text) {
  if (!text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return {};
  // Tolerant: some clipboards hand the URI over decoded ("file:///a b.mkv").
  // A '#' or '?' in such a text would cut the name short, so a URI with a
  // fragment or a query names no file here.
  QUrl url(text, QUrl::TolerantMode);
  if (!url.isValid() || !url.isLocalFile() || url.hasFragment() || url.hasQuery()) return {};
  // "localhost" names this machine, as an empty host does.
  if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) url.setHost(QString());
  if (!url.host().isEmpty()) return {};
  return url.toLocalFile();
}

namespace {

// One word as a POSIX shell reads it: backslash escapes, '...' (nothing
// escaped inside, so ls writes a quote as '\''), "..." (only \ " $ ` escaped).
// Empty where the text is not one whole word: unquoted white space, or a quote
// left open.
QString ShellWord(const QString& text) {
  QString word;
  QChar quote;  // the open quote, or none
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quote == u'\'') {
      if (c == u'\'') {
        quote = QChar();
      } else {
        word += c;
      }
    } else if (c == u'\\' && i + 1 < text.size() && (quote.isNull() || QStringView(u"\\\"$`").contains(text[i + 1]))) {
      word += text[++i];
    } else if (c == u'"' && (quote.isNull() || quote == u'"')) {
      quote = quote.isNull() ? c : QChar();
    } else if (c == u'\'' && quote.isNull()) {
      quote = c;
    } else if (quote.isNull() && c.isSpace()) {
      return {};
    } else {
      word += c;
    }
  }
  return quote.isNull() ? word : QString();
}

}  // namespace

QString NamedPath(const QString& text) {
  const QString t = text.trimmed();
  // Quoted or escaped as a shell takes it (a terminal's copy, ls's output).
  const bool quoting = t.contains(u'"') || t.contains(u'\'') || t.contains(u'\\');
  QString word = quoting ? ShellWord(t) : QString();
  // A name that holds a quote or a backslash of its own, pasted as it stands.
  if (!word.isEmpty() && QFileInfo::exists(t)) word.clear();
  const QString named = word.isEmpty() ? t : word;
  QString local = LocalPathOfUri(named);
  if (!local.isEmpty()) return local;
  return !word.isEmpty() ? word : text;
}

QString FullPath(const QString& path, const QString& folder) {
  if (path.isEmpty()) return path;
  return QDir::cleanPath(QDir(folder).absoluteFilePath(path));
}
