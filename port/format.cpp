#include "port/format.h"

#include <cstdarg>
#include <cstdio>

namespace {

TraceSink gTraceSink = nullptr;

std::string FormatList(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<size_t>(n));
  }
  return text;
}

}  // namespace

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = FormatList(fmt, args);
  va_end(args);
  return text;
}

void SetTraceSink(TraceSink sink) { gTraceSink = sink; }

void DiscardTrace(const std::string&) {}

void Trace(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = FormatList(fmt, args);
  va_end(args);
  if (gTraceSink) {
    gTraceSink(text);
    return;
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}
