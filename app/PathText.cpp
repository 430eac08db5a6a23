#include "app/PathText.h"

#include <QDir>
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

QString NamedPath(const QString& text) {
  QString t = text.trimmed();
  const bool quoted = t.size() >= 2 && (t.front() == u'"' || t.front() == u'\'') && t.back() == t.front();
  if (quoted) t = t.mid(1, t.size() - 2);
  QString local = LocalPathOfUri(t);
  if (!local.isEmpty()) return local;
  return quoted && !t.isEmpty() ? t : text;
}

QString FullPath(const QString& path, const QString& folder) {
  if (path.isEmpty()) return path;
  return QDir::cleanPath(QDir(folder).absoluteFilePath(path));
}
