// The window's translation: every Japanese text the window can show reaches
// Qt's translation and has a finished English one; the .ts file is what
// lupdate makes of the sources; log lines keep their values, and without a
// translation their bytes.
#include <clocale>
#include <map>
#include <set>
#include <string>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include "app/Translations.h"
#include "app/WindowTexts.h"
#include "port/format.h"
#include "port/texts.h"

namespace {

const QString kSource = QStringLiteral(VANTROLISCA_SOURCE_DIR);
const QString kTs = kSource + QStringLiteral("/app/translations/vantrolisca_en.ts");

const QRegularExpression kJapanese(QStringLiteral("[\\x{3000}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));

QString Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct Literal {
  QString text;  // between the quotes, escapes as written
  qsizetype at;  // where its prefix or opening quote stands
  QString file;
};

// The string literals of a C++ source, comments and character literals skipped.
QList<Literal> Literals(const QString& path) {
  const QString s = Read(path);
  QList<Literal> out;
  qsizetype i = 0;
  const qsizetype n = s.size();
  while (i < n) {
    if (s.mid(i, 2) == QLatin1String("//")) {
      i = s.indexOf(QLatin1Char('\n'), i);
      if (i < 0) break;
    } else if (s.mid(i, 2) == QLatin1String("/*")) {
      i = s.indexOf(QLatin1String("*/"), i + 2);
      if (i < 0) break;
      i += 2;
    } else if (s[i] == u'\'' && !(i > 0 && s[i - 1].isDigit())) {  // not a digit separator
      for (++i; i < n && s[i] != u'\''; ++i)
        if (s[i] == u'\\') ++i;
      ++i;
    } else if (s[i] == u'"') {
      const bool raw = i > 0 && s[i - 1] == u'R';
      const qsizetype start = raw ? i - 1 : i;
      if (raw) {
        const qsizetype open = s.indexOf(QLatin1Char('('), i);
        const QString end = QLatin1Char(')') + s.mid(i + 1, open - i - 1) + QLatin1Char('"');
        const qsizetype close = s.indexOf(end, open);
        out.push_back({s.mid(open + 1, close - open - 1), start, path});
        i = close + end.size();
        continue;
      }
      qsizetype j = i + 1;
      for (; j < n && s[j] != u'"'; ++j)
        if (s[j] == u'\\') ++j;
      out.push_back({s.mid(i + 1, j - i - 1), start, path});
      i = j + 1;
      continue;
    }
    ++i;
  }
  return out;
}

QString TextBefore(const Literal& literal) { return Read(literal.file).left(literal.at); }

QStringList Sources(const QStringList& folders) {
  QStringList files;
  for (const QString& folder : folders) {
    QDirIterator it(kSource + QLatin1Char('/') + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
  }
  files.sort();
  return files;
}

struct TsMessage {
  QString context;
  QStringList translations;  // one, or one per plural form
  QString type;              // "unfinished", "vanished", "obsolete", or empty when done
};

// source text -> message, over all contexts.
std::multimap<QString, TsMessage> ReadTs() {
  std::multimap<QString, TsMessage> out;
  QFile f(kTs);
  if (!f.open(QIODevice::ReadOnly)) return out;
  QXmlStreamReader xml(&f);
  QString context, source;
  TsMessage message;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      if (xml.name() == QLatin1String("name"))
        context = xml.readElementText();
      else if (xml.name() == QLatin1String("message"))
        message = {context, {}, {}};
      else if (xml.name() == QLatin1String("source"))
        source = xml.readElementText();
      else if (xml.name() == QLatin1String("translation")) {
        message.type = xml.attributes().value(QLatin1String("type")).toString();
        // Plural forms come as children; a plain translation as text.
        QString text;
        while (!(xml.isEndElement() && xml.name() == QLatin1String("translation"))) {
          xml.readNext();
          if (xml.isCharacters()) text += xml.text();
          if (xml.isStartElement() && xml.name() == QLatin1String("numerusform"))
            message.translations << xml.readElementText();
        }
        if (message.translations.isEmpty()) message.translations << text;
      }
    } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
      out.emplace(source, message);
    }
  }
  return out;
}

// A C++ literal as the bytes it stands for, for the few escapes our texts use.
QString Unescaped(QString text) {
  text.replace(QLatin1String("\\n"), QLatin1String("\n"));
  text.replace(QLatin1String("\\\""), QLatin1String("\""));
  return text;
}

// Log lines as the core writes them, and what the English window shows.
struct LogCase {
  std::string line;
  const char* english;
};

std::vector<LogCase> LogCases() {
  using namespace text;
  return {
      {kLogTopScan, "--- TopElementID search ---"},
      {kLogWriter, "Process writing to the file"},
      {Format("%s: %s", kLogWriter, "ffmpeg (pid 4711)"), "Process writing to the file: ffmpeg (pid 4711)"},
      {Format("%s: %s", kLogWritersUnknown, kLogRemoteFileSystem),
       "Could not check for processes writing to the file: network or FUSE file system"},
      {Format("%s: %s %d", kLogWritersUnknown, kLogUninspected, 3),
       "Could not check for processes writing to the file: 3 processes could not be inspected"},
      {Format("%s: %s", kLogWritersUnknown, "/proc"), "Could not check for processes writing to the file: /proc"},
      {"不明なエレメント( 1A45DFA3 ) pos: 0000002F", "Unknown element( 1A45DFA3 ) pos: 0000002F"},
      {"Duration追加 info_void 1F3 12", "Room for a Duration: info_void 1F3 12"},
      {"最後のClusterを末尾から探しました 読み込み回数: 2", "Last Clusters found from the end of the file, reads: 2"},
      {Format("%s: %s", kInfoNotCreated, "No space left on device"),
       "Could not create the info file: No space left on device"},
      {Format("%s: %s", kOpenError, "No such file or directory"), "Could not open the file: No such file or directory"},
      // A value in Japanese that is no text of ours stays as it is.
      {Format("%s: %s", kLogStaleRemoved, "動画.Vantrolisca-AbCdEf12.tmp"),
       "Removed an old temporary file: 動画.Vantrolisca-AbCdEf12.tmp"},
      // Known words running on into others are no known text.
      {std::string(kLogWriter) + "たち", "書き込み中のプロセスたち"},
      {"Durationの長さ", "Durationの長さ"},
      {"Cluster Timecode 12\n", "Cluster Timecode 12\n"},
      {"gDurationPlayTime=2.500000", "gDurationPlayTime=2.500000"},
      {"", ""},
  };
}

}  // namespace

class TranslationTest : public QObject {
  Q_OBJECT

 private slots:
  // Without a translation first: the designed texts byte for byte.
  void japaneseKeepsEveryByte();
  void englishLogLines();
  void everyMessageIsFinished();
  void coreTextsAreTranslated();
  void windowSourcesTranslateTheirTexts();
  void tsFileIsWhatLupdateMakes();
  void lreleaseFindsNothingUnfinished();
};

void TranslationTest::japaneseKeepsEveryByte() {
  // Qt's own Japanese may be missing; the window's texts need nothing.
  SpeakTheWindowsLanguage(*QCoreApplication::instance(), WindowLanguage::Japanese);
  for (const LogCase& c : LogCases()) QCOMPARE(LogLineText(c.line).toStdString(), c.line);
  for (std::string_view text : CoreTexts()) {
    QCOMPARE(WindowText(std::string(text)).toStdString(), std::string(text));
    QCOMPARE(LogLineText(std::string(text)).toStdString(), std::string(text));
  }
}

void TranslationTest::englishLogLines() {
  QVERIFY(SpeakTheWindowsLanguage(*QCoreApplication::instance(), WindowLanguage::English));
  // The system's reasons in English too, whatever the locale.
  QVERIFY(QByteArray(std::setlocale(LC_MESSAGES, nullptr)).startsWith("C"));
  for (const LogCase& c : LogCases()) QCOMPARE(LogLineText(c.line), QString::fromUtf8(c.english));
  QCOMPARE(WindowText(text::kWouldAdd), QStringLiteral("A Duration needs to be written"));
  QCOMPARE(WindowText("0:00:02.602"), QStringLiteral("0:00:02.602"));
  // Every core text has an English of its own.
  for (std::string_view text : CoreTexts()) {
    const QString english = LogLineText(std::string(text));
    QVERIFY2(!english.contains(kJapanese) && english.toStdString() != text, text.data());
  }
}

void TranslationTest::everyMessageIsFinished() {
  const auto ts = ReadTs();
  QVERIFY2(ts.size() > 60, qPrintable(kTs));
  for (const auto& [source, message] : ts) {
    QVERIFY2(message.type.isEmpty(), qPrintable(message.type + QStringLiteral(": ") + source));
    for (const QString& english : message.translations) {
      QVERIFY2(!english.trimmed().isEmpty(), qPrintable(source));
      QVERIFY2(!english.contains(kJapanese), qPrintable(english));
    }
  }
}

void TranslationTest::coreTextsAreTranslated() {
  const auto ts = ReadTs();
  std::set<QString> core;
  for (std::string_view text : CoreTexts()) core.insert(QString::fromStdString(std::string(text)));
  std::set<QString> inTs;
  for (const auto& [source, message] : ts)
    if (message.context == QLatin1String("texts")) inTs.insert(source);
  QCOMPARE(inTs, core);

  // Every fixed text is one the window knows.
  const QList<Literal> texts = Literals(kSource + QStringLiteral("/port/texts.h"));
  QVERIFY(texts.size() > 40);
  for (const Literal& l : texts) QVERIFY2(core.count(Unescaped(l.text)), qPrintable(l.text));

  // Every Japanese word of the core, where it is no trace line, is a known
  // text or begins with one, as a log line with values does.
  QStringList literals;
  for (const QString& file : Sources({"ebml", "fileio", "port", "measure", "repair"})) {
    for (const Literal& l : Literals(file)) {
      literals << Unescaped(l.text);
      if (!l.text.contains(kJapanese)) continue;
      if (TextBefore(l).contains(QRegularExpression(QStringLiteral("\\bTrace\\(\\s*\\z")))) continue;
      const QString line = Unescaped(l.text);
      bool known = core.count(line) > 0;
      for (const QString& text : core)
        known = known || (line.startsWith(text) && line.size() > text.size() &&
                          QStringLiteral(" :(").contains(line[text.size()]));
      QVERIFY2(known, qPrintable(l.file + QStringLiteral(": ") + l.text));
    }
  }
  // And the list holds nothing the core no longer says.
  for (const QString& text : core) {
    const bool said =
        std::any_of(literals.begin(), literals.end(), [&](const QString& l) { return l.startsWith(text); });
    QVERIFY2(said, qPrintable(text));
  }
}

void TranslationTest::windowSourcesTranslateTheirTexts() {
  const auto ts = ReadTs();
  // The literal is the source text of tr(), translate() or their marks.
  const QRegularExpression call(
      QStringLiteral("(\\b(tr|QT_TR_NOOP)\\(\\s*|\\b(translate|QT_TRANSLATE_NOOP)\\(\\s*\"[^\"]*\"\\s*,\\s*)\\z"));
  int japanese = 0;
  for (const QString& file : Sources({"app"})) {
    for (const Literal& l : Literals(file)) {
      if (!l.text.contains(kJapanese)) continue;
      ++japanese;
      const QString where = file.mid(kSource.size() + 1) + QStringLiteral(": ") + l.text;
      QVERIFY2(TextBefore(l).contains(call), qPrintable(where + QStringLiteral(" is not translated")));
      QVERIFY2(ts.count(Unescaped(l.text)), qPrintable(where + QStringLiteral(" is not in the .ts file")));
    }
  }
  QVERIFY2(japanese > 60, qPrintable(QString::number(japanese)));
}

void TranslationTest::tsFileIsWhatLupdateMakes() {
  // lupdate on a copy: a text added, changed or dropped in the sources
  // changes it, and an unfinished or vanished entry shows.
  QTemporaryDir dir;
  const QString copy = dir.filePath(QStringLiteral("vantrolisca_en.ts"));
  QVERIFY(QFile::copy(kTs, copy));
  // The arguments and files of the vantrolisca_lupdate target.
  QStringList args = QStringLiteral(VANTROLISCA_LUPDATE_ARGS).split(QLatin1Char('|'));
  args << QStringLiteral(VANTROLISCA_LUPDATE_SOURCES).split(QLatin1Char('|')) << QStringLiteral("-ts") << copy;
  QProcess lupdate;
  lupdate.setProcessChannelMode(QProcess::MergedChannels);
  lupdate.start(QStringLiteral(VANTROLISCA_LUPDATE), args);
  QVERIFY(lupdate.waitForFinished(60000));
  const QString output = QString::fromUtf8(lupdate.readAll());
  QVERIFY2(lupdate.exitCode() == 0, qPrintable(output));
  QVERIFY2(output.contains(QLatin1String("(0 new and ")), qPrintable(output));
  QVERIFY2(Read(copy) == Read(kTs),
           "the .ts file is not up to date: cmake --build build --target vantrolisca_lupdate, then translate");
}

void TranslationTest::lreleaseFindsNothingUnfinished() {
  QTemporaryDir dir;
  QProcess lrelease;
  lrelease.setProcessChannelMode(QProcess::MergedChannels);
  lrelease.start(QStringLiteral(VANTROLISCA_LRELEASE),
                 {kTs, QStringLiteral("-qm"), dir.filePath(QStringLiteral("x.qm"))});
  QVERIFY(lrelease.waitForFinished(60000));
  const QString output = QString::fromUtf8(lrelease.readAll());
  QCOMPARE(lrelease.exitCode(), 0);
  QVERIFY2(output.contains(QRegularExpression(
               QStringLiteral("Generated \\d+ translation\\(s\\) \\(\\d+ finished and 0 unfinished\\)"))),
           qPrintable(output));
  QVERIFY2(!output.contains(QLatin1String("Ignored")) && !output.contains(QLatin1String("obsolete")),
           qPrintable(output));
}

QTEST_GUILESS_MAIN(TranslationTest)
#include "translation_test.moc"
