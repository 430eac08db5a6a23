#include "app/Translations.h"

#include <clocale>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/IniFile.h"
#include "app/Unit1.h"

const char kLanguageKey[] = "Language";

bool ParseWindowLanguage(const QString& text, WindowLanguage& language) {
  if (text == QLatin1String("ja"))
    language = WindowLanguage::Japanese;
  else if (text == QLatin1String("en"))
    language = WindowLanguage::English;
  else
    return false;
  return true;
}

WindowLanguage LanguageOfLocale(const QStringList& uiLanguages) {
  for (const QString& name : uiLanguages) {
    const QLocale::Language language = QLocale(name).language();
    if (language == QLocale::Japanese) return WindowLanguage::Japanese;
    if (language == QLocale::English) return WindowLanguage::English;
  }
  return WindowLanguage::English;
}

WindowLanguage ChooseWindowLanguage(const QString& option, const QString& saved, const QStringList& uiLanguages) {
  WindowLanguage language;
  if (ParseWindowLanguage(option, language) || ParseWindowLanguage(saved, language)) return language;
  return LanguageOfLocale(uiLanguages);
}

WindowLanguage LanguageForStart(const QString& option, const QString& exePath) {
  const QString ini = TForm1::IniPathFor(exePath);
  QString saved;
  if (option.isEmpty() && !ini.isEmpty() && QFileInfo(ini).isFile())
    saved = QString::fromStdString(TIniFile(ini.toStdString()).ReadString("setting", kLanguageKey, ""));
  return ChooseWindowLanguage(option, saved, QLocale::system().uiLanguages());
}

namespace {

bool Install(QCoreApplication& app, const QLocale& locale, const QString& name, const QString& folder) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(locale, name, QStringLiteral("_"), folder)) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace

bool SpeakTheWindowsLanguage(QCoreApplication& app, WindowLanguage language) {
  const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (language == WindowLanguage::Japanese) {
    // The captions are the designed Japanese, the source texts: only Qt's
    // own texts need a translation.
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QLocale::setDefault(japanese);
    return Install(app, japanese, QStringLiteral("qtbase"), qtFolder);
  }
  // English with the user's territory, so the file dialog's dates keep their
  // usual order; the C locale has none and gets the United States'.
  const QLocale::Territory territory = QLocale::system().territory();
  const QLocale english(QLocale::English, territory == QLocale::AnyTerritory ? QLocale::UnitedStates : territory);
  QLocale::setDefault(english);
  // Qt's texts are English already; its English file only adds plural forms.
  Install(app, english, QStringLiteral("qtbase"), qtFolder);
  // The system's reason on a failure's second line, too.
  if (!std::setlocale(LC_MESSAGES, "C.UTF-8")) std::setlocale(LC_MESSAGES, "C");
  return Install(app, english, QStringLiteral("vantrolisca"), QStringLiteral(":/translations"));
}
