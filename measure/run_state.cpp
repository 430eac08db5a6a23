#include "measure/run_state.h"

#include <cstring>

RunState gRunState;

void ResetRunState(RunState& state) {
  state.gIsMatroska = true;
  state.gDurationPos = 0;
  std::memset(state.gDurationByte, 0, sizeof state.gDurationByte);
  state.gDurationByteLength = 0;
  state.gTimeCodeScale = 0;
  state.gLastClusterPos = 0;
}
