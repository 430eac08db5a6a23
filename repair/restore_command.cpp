#include "repair/commands.h"

RestoreReport RestoreCommand(WindowSurface& ui) {
  RestoreReport report;
  report.fileName = ui.GetFileName();
  return report;
}
