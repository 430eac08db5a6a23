// A small INI file in the manner of the Windows profile functions: every write
// goes to the file at once and edits only the one key's line, so keys, sections,
// comments and blank lines that someone added by hand stay where they were.
// The file is replaced whole or not at all.
#pragma once

#include <stdexcept>
#include <string>

// Raised when a write cannot reach the file; the text names the file, the
// reason is the system's ("" when it gave none).
class EIniFileException : public std::runtime_error {
 public:
  explicit EIniFileException(const std::string& what, std::string reason = {})
      : std::runtime_error(what), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// Decimal with an optional minus sign, or hexadecimal after "0x"/"0X", within
// 32 bits (hexadecimal wraps, so 0xFFFFFFFF is -1). False for anything else.
bool ParseIniInteger(const std::string& text, int& value);

class TIniFile {
 public:
  // Touches no file.
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }

  // Missing file, section or key, or an unreadable file, give the default.
  // Section and key names compare without regard to ASCII case.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  // Throw EIniFileException when the file cannot be read back or written; the
  // file is then as it was.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

 private:
  std::string fileName_;
};
