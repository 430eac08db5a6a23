// Texts that name a file, as desktops and shells hand them over.
#pragma once

#include <QString>

// The local path a file:// URI names (host empty or "localhost"); empty for
// any other text.
QString LocalPathOfUri(const QString& text);

// A pasted file:// URI, or a path quoted or escaped as a shell takes it
// ("...", '...', ls's 'it'\''s.mkv, a\ b.mkv), is taken as the local path it
// names, without the white space around it. Any other text, a URI of another
// scheme or host among it, or a text that is no one shell word, comes back
// unchanged, and so does a text that names a file as it stands.
QString NamedPath(const QString& text);

// The full path of `path`, taken from `folder` when relative: absolute, with
// "." and ".." steps and doubled separators resolved. Empty stays empty.
QString FullPath(const QString& path, const QString& folder);
