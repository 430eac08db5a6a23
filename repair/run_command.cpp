#include "repair/commands.h"

RunReport RunCommand(WindowSurface& ui) {
  RunReport report;
  report.fileName = ui.GetFileName();
  return report;
}
