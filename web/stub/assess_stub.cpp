// Stand-in for the core's entry points: copies the whole recording into the
// in-memory file system and runs the check there. Deleted once repair/assess.h lands.
#include "web/stub/assess.h"

#include <cstdio>
#include <vector>

#include "cli/json_text.h"

RunReport AssessRecording(ByteSource& source, uint64_t size, ProgressPort& progress) {
  std::vector<uint8_t> bytes(size);
  uint64_t done = 0;
  while (done < size) {
    const uint32_t n = source.Read(done, bytes.data() + done, static_cast<uint32_t>(std::min<uint64_t>(size - done, 1u << 20)));
    if (n == 0) break;
    done += n;
  }
  RunReport failed;
  if (source.Failed() || done != size) {
    failed.outcome = RunOutcome::OpenFailed;
    return failed;
  }
  FILE* f = std::fopen("/recording", "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  CommandRequest request;
  request.path = "/recording";
  request.checkOnly = true;
  return RunCommand(request, progress);
}

namespace {
std::string Hex(const std::vector<uint8_t>& b) { return JsonString(HexBytes(b.data(), b.size())); }
}  // namespace

std::string RunReportJson(const std::string& path, const char* command, const RunReport& r) {
  const bool shown = r.lastTime != 0 || r.lastExact != 0;
  std::string o = "{\"path\":" + JsonString(path) + ",\"command\":" + JsonString(command) +
                  ",\"outcome\":" + JsonString(Describe(r.outcome).name) +
                  ",\"ok\":" + (Describe(r.outcome).endedWell ? "true" : "false") +
                  ",\"detail\":" + JsonString(Describe(r.outcome).detail);
  o += ",\"measured_ticks\":" + (shown ? std::to_string(r.lastTime) : "null");
  o += ",\"measured_ticks_exact\":" + (shown ? JsonNumber(r.lastExact) : "null");
  o += ",\"measured_seconds\":" + (shown ? JsonNumber(r.lastSeconds) : "null");
  o += ",\"measured_text\":" + (shown ? JsonString(r.lastTimeText) : "null");
  o += ",\"stored_seconds\":" + (r.stored.Found() ? JsonNumber(r.stored.storedSeconds) : "null");
  o += ",\"stored_text\":" + (r.stored.Found() && !r.playTimeText.empty() ? JsonString(r.playTimeText) : "null");
  o += ",\"ends\":[";
  for (size_t i = 0; i < r.trackEnds.size(); ++i) {
    const TrackEnd& e = r.trackEnds[i];
    o += (i ? "," : "") + std::string("{\"track\":") + std::to_string(e.track) +
         ",\"end_seconds\":" + JsonNumber(static_cast<double>(e.endNs) / 1e9) + ",\"from\":" +
         JsonString(EndSourceName(e.source)) + ",\"never_played\":0}";
  }
  o += "],\"timecode_scale\":" + (r.timeCodeScale ? std::to_string(r.timeCodeScale) : "null");
  const Change& c = r.change;
  const bool added = c.kind == ChangeKind::Addition;
  o += ",\"duration_pos\":" + (c.kind != ChangeKind::None ? std::to_string(c.durationPos) : "null");
  o += ",\"duration_length\":" + (c.kind != ChangeKind::None ? std::to_string(c.durationLength) : "null");
  o += ",\"old_bytes\":" + (r.stored.Found() ? JsonString(HexBytes(r.stored.bytes, std::min<uint32_t>(r.stored.length, 8))) : "null");
  o += ",\"new_bytes\":" + (c.kind != ChangeKind::None ? Hex(c.NewDuration()) : "null");
  o += ",\"room\":" + (added ? JsonString(RoomName(c.room)) : "null");
  o += ",\"region_pos\":" + (added ? std::to_string(c.regionPos) : "null");
  o += ",\"region_length\":" + (added ? std::to_string(c.oldBytes.size()) : "null");
  o += ",\"region_old_bytes\":" + (added ? Hex(c.oldBytes) : "null");
  o += ",\"region_new_bytes\":" + (added ? Hex(c.newBytes) : "null");
  o += ",\"reason\":" + (r.reason.empty() ? std::string("null") : JsonString(r.reason));
  o += ",\"written\":" + std::string(r.written ? "true" : "false") + ",\"messages\":[";
  for (size_t i = 0; i < r.messages.size(); ++i) o += (i ? "," : "") + JsonString(r.messages[i]);
  return o + "]}";
}

bool ChangeStands(ByteSource& source, uint64_t size, const Change& change) {
  if (change.regionPos + change.newBytes.size() > size) return false;
  std::vector<uint8_t> now(change.newBytes.size());
  return source.Read(change.regionPos, now.data(), static_cast<uint32_t>(now.size())) == now.size() &&
         now == change.newBytes;
}
