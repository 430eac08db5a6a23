// The window's side of the two commands, without Qt: the window's buttons,
// the tests and the fuzz target drive Run and Restore through it alike.
#pragma once

#include "port/window_surface.h"
#include "repair/commands.h"

// The click handlers of 実行 and 元に戻す: the request from the window's name
// box and options; the log cleared and the labels emptied before, the times
// and messages shown after; the name box emptied where the file is no Matroska file.
RunReport RunFromWindow(WindowSurface& ui);
RestoreReport RestoreFromWindow(WindowSurface& ui);
