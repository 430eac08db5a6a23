// Stand-in for the core's entry points: copies the whole recording into the
// in-memory file system and runs the check there. Deleted once repair/assess.h lands.
#include "web/stub/assess.h"

#include <cstdio>
#include <vector>

#include "cli/json_text.h"

// Runs a check on a recording read through a ByteSource, turns the resulting report into one JSON
// object, and tests whether a planned change is already in the bytes. The check works on a path,
// so the source is first read whole into memory and written out as a file for RunCommand.
// RunReportJson works from the report alone, while ChangeStands goes back to the source. The
// functions share no state but the constant for JSON null.
RunReport AssessRecording(ByteSource& source, uint64_t size, ProgressPort& progress) {
  std::vector<uint8_t> bytes(size);
  uint64_t done = 0;
  while (done < size) {
    // At most 1 MiB a turn, which also keeps the cast to 32 bits in range: 2.5 MiB is read as 1, 1
    // and 0.5.
    const uint32_t n =
        source.Read(done, bytes.data() + done, static_cast<uint32_t>(std::min<uint64_t>(size - done, 1u << 20)));
    if (n == 0) break;
    done += n;
  }
  RunReport failed;
  // A read that gave 0 early ends the loop with done below size, so a short source is reported
  // like a failed one and no partial copy is checked.
  if (source.Failed() || done != size) {
    failed.outcome = RunOutcome::OpenFailed;
    return failed;
  }
  FILE* f = std::fopen("/recording", "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes the buffered bytes; RunCommand opens the file by its path and must find all of
  // them.
  std::fclose(f);
  CommandRequest request;
  request.path = "/recording";
  request.checkOnly = true;
  return RunCommand(request, progress);
}

namespace {
std::string Hex(const std::vector<uint8_t>& b) { return JsonString(HexBytes(b.data(), b.size())); }
const std::string kNull = "null";
}  // namespace

// As the command line's JsonLine for a run.
std::string RunReportJson(const std::string& path, const char* command, const RunReport& r) {
  const bool check = std::string(command) == "check";
  const bool adding = r.change.kind == ChangeKind::Addition;
  const bool found = r.stored.Found() && !adding;
  // Kept apart from adding, so that the position and length below come either from the stored
  // value or from the planned addition.
  const bool shown = !r.lastTimeText.empty();
  // An empty time text means nothing was measured: the measured fields, the ends and the scale
  // then become null, not a misleading 0.
  const bool computed = (found && r.outcome != RunOutcome::NotMeasured) || adding;
  std::string what = Describe(r.outcome).detail;
  // 17 is the length of ", nothing written", which goes without saying for a check.
  if (check && what.ends_with(", nothing written")) what.resize(what.size() - 17);
  if (r.outcome == RunOutcome::Rewritten || r.outcome == RunOutcome::Added)
    what += r.backupMade ? ", backup made" : ", earlier backup kept";
  if (!r.reason.empty()) what += ": " + r.reason;
  std::string o = "{\"path\":" + JsonString(path) + ",\"command\":" + JsonString(command) +
                  ",\"outcome\":" + JsonString(Describe(r.outcome).name) +
                  ",\"ok\":" + (Describe(r.outcome).endedWell ? "true" : "false") + ",\"detail\":" + JsonString(what);
  o += ",\"measured_ticks\":" + (shown ? std::to_string(r.lastTime) : kNull);
  o += ",\"measured_ticks_exact\":" + (shown ? JsonNumber(r.lastExact) : kNull);
  o += ",\"measured_seconds\":" + (shown ? JsonNumber(r.lastSeconds) : kNull);
  o += ",\"measured_text\":" + (shown ? JsonString(r.lastTimeText) : kNull);
  o += ",\"stored_seconds\":" + (found ? JsonNumber(r.stored.storedSeconds) : kNull);
  o += ",\"stored_text\":" + (found && !r.playTimeText.empty() ? JsonString(r.playTimeText) : kNull);
  std::string ends = "[";
  for (const TrackEnd& e : r.trackEnds) {
    // The opening bracket alone has size 1, so the comma is left out before the first entry only.
    if (ends.size() > 1) ends += ',';
    // Nanoseconds to seconds: 1500000000 gives 1.5.
    ends += "{\"track\":" + std::to_string(e.track) +
            ",\"end_seconds\":" + JsonNumber(static_cast<double>(e.endNs) / 1e9) +
            ",\"from\":" + JsonString(EndSourceName(e.source)) + ",\"never_played\":0}";
  }
  o += ",\"ends\":" + (shown ? ends + "]" : kNull);
  o += ",\"timecode_scale\":" + (shown ? std::to_string(r.timeCodeScale) : kNull);
  const Change& c = r.change;
  o += ",\"duration_pos\":" + (found    ? std::to_string(r.stored.payloadPos)
                               : adding ? std::to_string(c.durationPos)
                                        : kNull);
  o += ",\"duration_length\":" + (found    ? std::to_string(r.stored.length)
                                  : adding ? std::to_string(c.durationLength)
                                           : kNull);
  o += ",\"old_bytes\":" +
       (found ? JsonString(HexBytes(r.stored.bytes, std::min<uint32_t>(r.stored.length, 8))) : kNull);
  o += ",\"new_bytes\":" + (computed ? Hex(c.NewDuration()) : kNull);
  o += ",\"room\":" + (adding ? JsonString(RoomName(c.room)) : kNull);
  o += ",\"region_pos\":" + (adding ? std::to_string(c.regionPos) : kNull);
  o += ",\"region_length\":" + (adding ? std::to_string(c.oldBytes.size()) : kNull);
  o += ",\"region_old_bytes\":" + (adding ? Hex(c.oldBytes) : kNull);
  o += ",\"region_new_bytes\":" + (adding ? Hex(c.newBytes) : kNull);
  o += ",\"written\":" + std::string(r.written ? "true" : "false") + ",\"messages\":[";
  for (size_t i = 0; i < r.messages.size(); ++i) o += (i ? "," : "") + JsonString(r.messages[i]);
  return o + "],\"reason\":" + (r.reason.empty() ? kNull : JsonString(r.reason)) + "}";
}

bool ChangeStands(ByteSource& source, uint64_t size, const Change& change) {
  // A region past the end cannot hold the change: position 96 with 8 new bytes ends at 104, too
  // far for a size of 100.
  if (change.regionPos + change.newBytes.size() > size) return false;
  std::vector<uint8_t> now(change.newBytes.size());
  // The count is compared first, as a short read would leave zeros in the rest of the buffer that
  // could pass for new bytes.
  return source.Read(change.regionPos, now.data(), static_cast<uint32_t>(now.size())) == now.size() &&
         now == change.newBytes;
}
