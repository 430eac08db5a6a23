// Short texts for play times and file times.
#pragma once

#include <ctime>

// Writes h:mm:ss.mmm into a 32-byte buffer. 1 for a negative time, buffer untouched.
int timeformat(double seconds, char* buffer);
// Writes the local date and time "y/m/d h:m:s.ms " into a 512-byte buffer.
int FileTimeToText(const timespec& time, char* buffer);
