#include "app/IniFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <QSaveFile>
#include <QString>

namespace {

struct Line {
  std::string text;  // without its line end
  std::string eol;   // "\n", "\r\n", or "" for a last line without one
};

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < content.size()) {
    const auto nl = content.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back({content.substr(start), ""});
      break;
    }
    Line line{content.substr(start, nl - start), "\n"};
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      line.eol = "\r\n";
    }
    lines.push_back(std::move(line));
    start = nl + 1;
  }
  return lines;
}

bool SectionName(const std::string& text, std::string& name) {
  const std::string t = Trim(text);
  if (t.empty() || t[0] != '[') return false;
  const auto close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

bool KeyName(const std::string& text, std::string& key, std::string* value = nullptr) {
  const std::string t = Trim(text);
  if (t.empty() || t[0] == ';') return false;
  const auto eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  if (value) *value = Trim(t.substr(eq + 1));
  return true;
}

// The line indexes of the first section of that name: its header and one past its last line.
bool FindSection(const std::vector<Line>& lines, const std::string& section, size_t& header, size_t& end) {
  std::string name;
  bool found = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!SectionName(lines[i].text, name)) continue;
    if (found) {
      end = i;
      return true;
    }
    if (SameName(name, section)) {
      header = i;
      found = true;
    }
  }
  end = lines.size();
  return found;
}

}  // namespace

namespace {

// A hexadecimal digit's value; -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x..." as 32 bits, read back as the signed value they hold.
bool ParseIniHex(const std::string& text, int& value) {
  uint64_t v = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return false;
    v = v * 16 + static_cast<unsigned>(digit);
    if (v > 0xFFFFFFFFu) return false;
  }
  value = static_cast<int>(static_cast<uint32_t>(v));
  return true;
}

}  // namespace

bool ParseIniInteger(const std::string& text, int& value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ParseIniHex(text, value);
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > int64_t{2147483648}) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647) return false;
  value = static_cast<int>(v);
  return true;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  std::ifstream in(fileName_, std::ios::binary);
  if (!in) return def;
  std::ostringstream content;
  content << in.rdbuf();
  const auto lines = SplitLines(content.str());
  size_t header = 0, end = 0;
  if (!FindSection(lines, section, header, end)) return def;
  for (size_t i = header + 1; i < end; ++i) {
    std::string name, value;
    if (KeyName(lines[i].text, name, &value) && SameName(name, key)) {
      // Like the profile functions: one pair of enclosing quotes is dropped.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  int value = 0;
  return ParseIniInteger(ReadString(section, key, ""), value) ? value : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

namespace {

// The whole file as it stands ("" where there is none yet); throws where it
// cannot be read whole, since rewriting a file that was only partly read would lose the rest.
std::string ReadForRewrite(const std::string& fileName, const std::string& error) {
  std::string content;
  if (FILE* in = std::fopen(fileName.c_str(), "rb")) {
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) content.append(buffer, got);
    const int readError = std::ferror(in) != 0 ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(in);
    if (readError != 0) throw EIniFileException(error, std::strerror(readError));
  } else if (errno != ENOENT) {
    throw EIniFileException(error, std::strerror(errno));
  }
  return content;
}

// Sets `key` in `section`, adding either where it is missing.
void PutEntry(std::vector<Line>& lines, const std::string& section, const std::string& key, const std::string& value) {
  const std::string eol = !lines.empty() && !lines[0].eol.empty() ? lines[0].eol : "\n";
  const std::string entry = key + "=" + value;
  auto insertAt = [&](size_t at, std::string text) {
    if (at > 0 && lines[at - 1].eol.empty()) lines[at - 1].eol = eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), eol});
  };

  size_t header = 0, end = 0;
  if (!FindSection(lines, section, header, end)) {
    insertAt(lines.size(), "[" + section + "]");
    insertAt(lines.size(), entry);
    return;
  }
  size_t after = header + 1;
  for (size_t i = header + 1; i < end; ++i) {
    std::string name;
    if (KeyName(lines[i].text, name) && SameName(name, key)) {
      lines[i].text = entry;
      return;
    }
    if (!Trim(lines[i].text).empty()) after = i + 1;
  }
  // A new key goes after the section's last line, ahead of the blank lines
  // that separate it from the next section.
  insertAt(after, entry);
}

}  // namespace

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const std::string error = "Unable to write to " + fileName_;
  auto lines = SplitLines(ReadForRewrite(fileName_, error));
  PutEntry(lines, section, key, value);

  std::string out;
  for (const auto& line : lines) out += line.text + line.eol;
  // Written aside in the same folder and renamed over the old file only when
  // complete: a write that fails part-way (a full disk) leaves the old one whole.
  // Unbuffered, so a short write shows here: through the buffer, a write that
  // stops part-way at commit passes for a whole one.
  QSaveFile file(QString::fromStdString(fileName_));
  const auto size = static_cast<qint64>(out.size());
  // The reason is the system's own, as the other boxes give it: the failed
  // call's errno. A write that stopped part-way sets none of the file's
  // errors, but the call that refused the rest left its errno.
  errno = 0;
  const bool done =
      file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(out.data(), size) == size && file.commit();
  const int failure = errno;
  if (done) return;
  throw EIniFileException(error, failure != 0 ? std::strerror(failure) : file.errorString().toStdString());
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}
