// Texts that name a file, as desktops and shells hand them over.
#pragma once

#include <QString>

// The local path a file:// URI names (host empty or "localhost"); empty for
// any other text.
QString LocalPathOfUri(const QString& text);

// A pasted file:// URI, or a path in double or single quotes, is taken as the
// local path it names, without the white space around it. Any other text, a
// URI of another scheme or host among it, comes back unchanged.
QString NamedPath(const QString& text);

// The full path of `path`, taken from `folder` when relative: absolute, with
// "." and ".." steps and doubled separators resolved. Empty stays empty.
QString FullPath(const QString& path, const QString& folder);
