// printf-style texts for the log, and trace lines.
#pragma once

#include <string>

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Trace lines go to the process's standard output unless a front end sets a
// sink of its own (nullptr puts standard output back).
using TraceSink = void (*)(const std::string& text);
void SetTraceSink(TraceSink sink);
// A sink that drops every line, for front ends and tests that show none.
void DiscardTrace(const std::string& text);
void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
