// The core's side of the web package: a recording read through JavaScript
// (a Blob, a File from a file handle), assessed by the core's one entry point,
// and the JSON the command line prints for it. Reads are asynchronous in
// JavaScript; Asyncify suspends the core at each one, so the core reads as it
// always does, synchronously, only the ranges it asks for.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "repair/assess.h"
#include "repair/report_json.h"

namespace {

// Copies bytes [pos, pos+count) of the recording at `out`: their number, or -1 when the read failed.
EM_ASYNC_JS(int, ReadRecording, (double pos, uint8_t* out, uint32_t count),
            { return await Module.readRecording(pos, out, count); });

class RecordingSource : public ByteSource {
 public:
  uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) override {
    if (failed_) return 0;
    const int n = ReadRecording(static_cast<double>(pos), out, count);
    if (n < 0) {
      failed_ = true;
      return 0;
    }
    return static_cast<uint32_t>(n);
  }
  bool Failed() const override { return failed_; }

 private:
  bool failed_ = false;
};

// No window here: the log goes nowhere, nothing asks to stop.
class QuietPort : public ProgressPort {
 public:
  void AppendLog(const std::string& /*text*/) override {}
  void SetStage(int /*index*/) override {}
  void ShowProgress(int /*percent*/) override {}
  void ProcessMessages() override {}
};

// The last assessment, for the calls that follow it (one recording at a time:
// the package runs its calls one after another).
RunReport report;
std::string name;
std::string json;

}  // namespace

extern "C" {

// Assesses the recording of `size` bytes named `path`; gives the check's JSON.
EMSCRIPTEN_KEEPALIVE const char* vl_assess(const char* path, double size) {
  RecordingSource source;
  QuietPort quiet;
  name = path;
  report = AssessRecording(source, static_cast<uint64_t>(size), quiet);
  json = RunReportJson(name, "check", report);
  return json.c_str();
}

// The planned change's region: where it starts, its length, its bytes before and after.
// (Asked only after a check that planned one.)
EMSCRIPTEN_KEEPALIVE double vl_region_pos() { return static_cast<double>(report.change->regionPos); }
EMSCRIPTEN_KEEPALIVE uint32_t vl_region_length() { return static_cast<uint32_t>(report.change->newBytes.size()); }
EMSCRIPTEN_KEEPALIVE const uint8_t* vl_region_old() { return report.change->oldBytes.data(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* vl_region_new() { return report.change->newBytes.data(); }

// Whether the recording, read again after the change was written, holds it as the desktop checks its own write.
EMSCRIPTEN_KEEPALIVE int vl_change_stands(double size) {
  RecordingSource source;
  return report.change && ChangeStands(source, static_cast<uint64_t>(size), *report.change) ? 1 : 0;
}

// Ends the command ("check" or "fix") with the outcome named `outcome` (the
// command line's name) and the system's `reason` for a failure ("" for none),
// as the package found it; gives the command's JSON.
EMSCRIPTEN_KEEPALIVE const char* vl_finish(const char* command, const char* outcome, const char* reason) {
  for (RunOutcome o : AllRunOutcomes()) {
    if (std::strcmp(Describe(o).name, outcome) == 0) report.outcome = o;
  }
  report.written = report.outcome == RunOutcome::Rewritten || report.outcome == RunOutcome::Added;
  report.reason = reason;
  report.messages.clear();
  if (const char* message = Describe(report.outcome).message) report.messages.emplace_back(message);
  json = RunReportJson(name, command, report);
  return json.c_str();
}

// The fix's JSON once the planned change was written: read back and found to stand, or not.
EMSCRIPTEN_KEEPALIVE const char* vl_written(int stood) {
  const bool added = report.change && report.change->kind == ChangeKind::Addition;
  return vl_finish("fix",
                   Describe(!stood  ? RunOutcome::RewriteIncomplete
                            : added ? RunOutcome::Added
                                    : RunOutcome::Rewritten)
                       .name,
                   "");
}
}
