// The window's language: the designed Japanese for Japanese locales, English
// for every other, and Qt's own parts (the file dialog, button boxes, the
// context menu of the name box) in the same language.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

enum class WindowLanguage { Japanese, English };

// "ja" or "en", as --lang and the settings file's key take it; false for
// anything else.
bool ParseWindowLanguage(const QString& text, WindowLanguage& language);

// The first of the user's languages (QLocale::uiLanguages()) that the window
// speaks; English when none is Japanese or English, the C locale included.
WindowLanguage LanguageOfLocale(const QStringList& uiLanguages);

// --lang when given, else the settings file's [setting] Language, else the locale.
WindowLanguage ChooseWindowLanguage(const QString& option, const QString& saved, const QStringList& uiLanguages);

// The same for a start of the program at `exePath`: its settings file is the
// one the window reads (TForm1::IniPathFor).
WindowLanguage LanguageForStart(const QString& option, const QString& exePath);

// The settings file's key; the window reads it and never writes it.
extern const char kLanguageKey[];

// Installs the translations and makes the language's locale the default.
// Japanese: Qt's own Japanese from Debian's qt6-translations-l10n; false when
// it is not installed (those parts then stay in English). English: the
// window's English, built in, and the C library's messages (the system's
// reasons for a failure) in English; false only if it could not be loaded.
bool SpeakTheWindowsLanguage(QCoreApplication& app, WindowLanguage language);
