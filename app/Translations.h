// Qt's own parts of the window (the file dialog, button boxes, the context
// menu of the name box) in the language of the window's captions.
#pragma once

class QCoreApplication;

// Loads Qt's Japanese translations from Debian's package (qt6-translations-l10n)
// and makes Japanese the default locale. False when they are not installed:
// those parts then stay in English.
bool SpeakTheWindowsLanguage(QCoreApplication& app);
