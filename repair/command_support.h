// What the Run and Restore commands share: how a command ends, and how it
// tells the user.
#pragma once

#include <ctime>
#include <string>

#include "measure/window_surface.h"

// Where a command ends: its outcome, the message the user sees (none when
// already told, or when the window is closing), and the system's reason when
// a file operation failed.
template <typename Outcome>
struct CommandStop {
  Outcome outcome;
  const char* message = nullptr;
  int error = 0;
};

// Shows how a command ended: the system's reason in the log before the
// designed message. Gives the reason's text ("" when there is none).
std::string TellStop(WindowSurface& ui, const char* message, int error);

// Logs the video's modification time as it was read.
void LogFileTime(WindowSurface& ui, const timespec& time);
