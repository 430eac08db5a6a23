#!/bin/bash
# Makes the recording matrix: real recordings by ffmpeg (many codecs, piped,
# killed), mkvmerge (laced audio, subtitles), GStreamer (finalised,
# streamable, killed) and the MediaRecorder of headless Chromium and Firefox
# ESR; then cut copies of each (matrix.py cuts) and the reference table
# (matrix.py reference). Nothing here is committed: it all goes to OUT.
#
# Usage: make_matrix.sh [OUT]        (default: out/matrix in the repository)
#        then: matrix.py compare OUT/reference.tsv [CLI]
#
# Needs: ffmpeg/ffprobe (libx264, libvpx, libopus, libvorbis, libmp3lame),
# mkvmerge, gst-launch-1.0 (base, good, ugly: x264enc), chromium, firefox-esr,
# python3 (scripts/install-deps.sh with VANTROLISCA_FIXTURE_TOOLS=1).
# Timing decides where the killed and browser recordings end: each run makes
# other files.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
OUT="$(mkdir -p "${1:-$ROOT/out/matrix}" && cd "${1:-$ROOT/out/matrix}" && pwd)"
SRC="$OUT/src"
rm -rf "$SRC" "$OUT/cases"
mkdir -p "$SRC"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

FF=(ffmpeg -hide_banner -loglevel error -y -nostdin)
# 4.3 s of small test video at 30 fps and a tone; a Cluster about every second.
VIDEO=(-f lavfi -i testsrc2=size=96x64:rate=30:duration=4.3)
tone() { echo "sine=frequency=440:sample_rate=$1:duration=4.3"; }
H264=(-c:v libx264 -preset ultrafast -g 30 -bf 0)
H264B=(-c:v libx264 -preset veryfast -g 30 -bf 3)
MKV=(-cluster_time_limit 1000)

ff() {  # ff NAME.EXT AUDIO_RATE ARGS...: video + tone
    local out="$1" rate="$2"
    shift 2
    "${FF[@]}" "${VIDEO[@]}" -f lavfi -i "$(tone "$rate")" "$@" "${MKV[@]}" "$SRC/$out"
}

# --- ffmpeg, one codec each ------------------------------------------------------
ff ff_h264_opus.mkv 48000 "${H264[@]}" -c:a libopus -b:a 32k
ff ff_h264b_aac.mkv 48000 "${H264B[@]}" -c:a aac -b:a 64k
ff ff_h264b_mp3.mkv 44100 "${H264B[@]}" -c:a libmp3lame -b:a 64k
ff ff_h264_flac.mkv 44100 "${H264[@]}" -c:a flac
ff ff_h264_ac3.mkv 48000 "${H264[@]}" -c:a ac3 -b:a 96k
ff ff_h264_eac3.mkv 48000 "${H264B[@]}" -c:a eac3 -b:a 96k
ff ff_h264_pcm.mkv 48000 "${H264[@]}" -c:a pcm_s16le
ff ff_vp8_vorbis.webm 48000 -c:v libvpx -b:v 200k -g 30 -c:a libvorbis -q:a 2
ff ff_vp9_opus.webm 48000 -c:v libvpx-vp9 -b:v 200k -g 30 -deadline realtime -c:a libopus -b:a 32k
ff ff_vp8_opus60.webm 48000 -c:v libvpx -b:v 200k -g 30 -c:a libopus -b:a 32k -frame_duration 60
# audio only
"${FF[@]}" -f lavfi -i "$(tone 48000)" -c:a libopus -b:a 32k "${MKV[@]}" "$SRC/ff_opus_only.webm"
"${FF[@]}" -f lavfi -i "$(tone 44100)" -c:a aac -b:a 64k "${MKV[@]}" "$SRC/ff_aac_only.mkv"
# to a pipe: no Duration, no Cues, unknown Segment size
"${FF[@]}" "${VIDEO[@]}" -f lavfi -i "$(tone 48000)" "${H264B[@]}" -c:a aac "${MKV[@]}" -f matroska pipe:1 \
    > "$SRC/ff_pipe_h264b_aac.mkv"

# Subtitles: an SRT and an ASS cue from 1.0 s to 4.25 s (it outlasts every
# cut but the whole file), one of 0.2 s before it.
cat > "$TMP/cues.srt" <<'SRT'
1
00:00:00,100 --> 00:00:00,300
first

2
00:00:01,000 --> 00:00:04,250
a long cue
SRT
"${FF[@]}" -i "$TMP/cues.srt" "$TMP/cues.ass"
ff ff_h264_aac_srt.mkv 48000 -i "$TMP/cues.srt" -map 0 -map 1 -map 2 "${H264[@]}" -c:a aac -c:s srt
ff ff_h264_opus_ass.mkv 48000 -i "$TMP/cues.ass" -map 0 -map 1 -map 2 "${H264[@]}" -c:a libopus -c:s ass

# --- ffmpeg killed with SIGKILL mid-recording ----------------------------------------
ff_killed() {  # NAME.EXT SECONDS ARGS...
    local out="$SRC/$1" secs="$2" pid
    shift 2
    "${FF[@]}" -re -f lavfi -i testsrc2=size=96x64:rate=30 -re -f lavfi -i sine=frequency=440:sample_rate=48000 \
        "$@" "${MKV[@]}" -flush_packets 1 "$out" &
    pid=$!
    sleep "$secs"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
}
ff_killed ff_killed_h264b_opus.mkv 3.3 "${H264B[@]}" -c:a libopus -b:a 32k
ff_killed ff_killed_vp8_vorbis.webm 3.1 -c:v libvpx -b:v 200k -g 30 -deadline realtime -c:a libvorbis
ff_killed ff_killed_h264_mp3.mkv 2.8 "${H264[@]}" -c:a libmp3lame

# --- mkvmerge: laced audio, subtitles ------------------------------------------------
MM=(mkvmerge -q)
"${MM[@]}" -o "$SRC/mm_h264b_aac.mkv" "$SRC/ff_h264b_aac.mkv" || [[ $? -eq 1 ]]
"${MM[@]}" -o "$SRC/mm_h264b_mp3.mkv" "$SRC/ff_h264b_mp3.mkv" || [[ $? -eq 1 ]]
"${MM[@]}" -o "$SRC/mm_vp8_vorbis.webm" --webm "$SRC/ff_vp8_vorbis.webm" || [[ $? -eq 1 ]]
"${MM[@]}" -o "$SRC/mm_h264_ac3.mkv" "$SRC/ff_h264_ac3.mkv" || [[ $? -eq 1 ]]
"${MM[@]}" -o "$SRC/mm_h264_opus.mkv" "$SRC/ff_h264_opus.mkv" || [[ $? -eq 1 ]]
"${MM[@]}" -o "$SRC/mm_h264_aac_srt.mkv" "$SRC/ff_h264_aac_srt.mkv" || [[ $? -eq 1 ]]
"${MM[@]}" -o "$SRC/mm_flac_only.mkv" -D "$SRC/ff_h264_flac.mkv" || [[ $? -eq 1 ]]

# --- GStreamer ---------------------------------------------------------------------
GV='videotestsrc num-buffers=129 ! video/x-raw,width=96,height=64,framerate=30/1'
GA='audiotestsrc num-buffers=200 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=1'
# shellcheck disable=SC2086
gst-launch-1.0 -q $GV ! vp8enc keyframe-max-dist=30 deadline=1 ! mux. $GA ! vorbisenc ! mux. \
    matroskamux name=mux ! filesink location="$SRC/gst_vp8_vorbis.mkv" >/dev/null
# shellcheck disable=SC2086
gst-launch-1.0 -q $GV ! x264enc key-int-max=30 bframes=2 speed-preset=ultrafast ! h264parse ! mux. \
    $GA ! audioconvert ! opusenc ! mux. matroskamux name=mux ! filesink location="$SRC/gst_h264b_opus.mkv" >/dev/null
# shellcheck disable=SC2086
gst-launch-1.0 -q $GV ! vp8enc keyframe-max-dist=30 deadline=1 ! mux. $GA ! audioconvert ! opusenc ! mux. \
    webmmux name=mux streamable=true ! filesink location="$SRC/gst_streamable_vp8_opus.webm" >/dev/null
# shellcheck disable=SC2086
gst-launch-1.0 -q $GV ! x264enc key-int-max=30 speed-preset=ultrafast ! h264parse ! mux. \
    $GA ! audioconvert ! lamemp3enc ! mpegaudioparse ! mux. matroskamux name=mux ! filesink location="$SRC/gst_h264_mp3.mkv" >/dev/null
gst_killed() {  # NAME MUX-ARGS...: live sources, killed after 3.2 s
    local out="$SRC/$1" pid
    shift
    gst-launch-1.0 -q videotestsrc is-live=true ! video/x-raw,width=96,height=64,framerate=30/1 \
        ! vp8enc keyframe-max-dist=30 deadline=1 ! mux. \
        audiotestsrc is-live=true samplesperbuffer=960 ! audio/x-raw,rate=48000,channels=1 \
        ! audioconvert ! opusenc ! mux. "$@" name=mux ! filesink location="$out" buffer-mode=unbuffered \
        >/dev/null 2>&1 &
    pid=$!
    sleep 3.2
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
}
gst_killed gst_killed_vp8_opus.mkv matroskamux
gst_killed gst_killed_streamable_vp8_opus.webm webmmux streamable=true

# --- browsers' MediaRecorder ---------------------------------------------------------
# A canvas at 30 fps and a WebAudio tone, recorded for 4.3 s with a timeslice
# (a live WebM: unknown sizes, no Duration), posted to local_server.py.
record_page() {  # MIME
    cat <<HTML
<!doctype html><meta charset="utf-8"><title>record</title>
<canvas id="c" width="96" height="64"></canvas>
<script>
const c = document.getElementById('c'), g = c.getContext('2d', {alpha: false});
let n = 0;
function draw() {
  g.fillStyle = \`hsl(\${(n * 37) % 360},80%,50%)\`; g.fillRect(0, 0, 96, 64);
  g.fillStyle = '#fff'; g.fillRect((n * 4) % 96, 28, 8, 8); n++;
}
draw();
const tick = setInterval(draw, 33);
const stream = c.captureStream(30);
const ac = new AudioContext({sampleRate: 48000});
const osc = ac.createOscillator(), dst = ac.createMediaStreamDestination();
osc.frequency.value = 440; osc.connect(dst); osc.start();
stream.addTrack(dst.stream.getAudioTracks()[0]);
const mime = '$1';
const rec = new MediaRecorder(stream, {mimeType: mime, videoBitsPerSecond: 200000,
                                       audioBitsPerSecond: 32000});
const parts = [];
rec.ondataavailable = e => parts.push(e.data);
rec.onstop = () => { clearInterval(tick);
  fetch('/upload', {method: 'POST', body: new Blob(parts, {type: mime})}); };
ac.resume().then(() => { rec.start(500); setTimeout(() => rec.stop(), 4300); });
</script>
HTML
}
# Firefox ESR headless here: an AudioContext never leaves "suspended" (no audio
# output device, so the WebAudio tone never plays and the recorder never
# stops), so its page records Firefox's own fake camera and microphone
# (getUserMedia with media.navigator.streams.fake) instead of a canvas and
# WebAudio.
record_page_fake_devices() {  # MIME
    cat <<HTML
<!doctype html><meta charset="utf-8"><title>record</title>
<script>
const mime = '$1';
navigator.mediaDevices.getUserMedia({video: {width: 96, height: 64, frameRate: 30}, audio: true})
  .then(stream => {
    const rec = new MediaRecorder(stream, {mimeType: mime, videoBitsPerSecond: 200000,
                                           audioBitsPerSecond: 32000});
    const parts = [];
    rec.ondataavailable = e => parts.push(e.data);
    rec.onstop = () => fetch('/upload', {method: 'POST', body: new Blob(parts, {type: mime})});
    rec.start(500);
    setTimeout(() => rec.stop(), 4300);
  });
</script>
HTML
}
browser_record() {  # NAME MIME BROWSER
    local out="$SRC/$1" web="$TMP/web-$1" port spid bpid
    mkdir -p "$web"
    if [[ $3 == chromium ]]; then
        record_page "$2" > "$web/record.html"
    else
        record_page_fake_devices "$2" > "$web/record.html"
    fi
    python3 "$ROOT/tests/fixtures/local_server.py" "$web" "$out" 40 > "$TMP/port-$1" &
    spid=$!
    for _ in $(seq 100); do [[ -s "$TMP/port-$1" ]] && break; sleep 0.1; done
    port=$(head -n1 "$TMP/port-$1")
    if [[ $3 == chromium ]]; then
        chromium --headless --no-sandbox --disable-gpu --autoplay-policy=no-user-gesture-required \
            --user-data-dir="$TMP/chromium-$1" "http://127.0.0.1:$port/record.html" >/dev/null 2>&1 &
    else
        firefox_profile "$TMP/firefox-$1"
        MOZ_HEADLESS=1 firefox-esr --headless --no-remote --profile "$TMP/firefox-$1" \
            "http://127.0.0.1:$port/record.html" > "$TMP/firefox-$1.log" 2>&1 &
    fi
    bpid=$!
    wait "$spid" || true
    kill "$bpid" 2>/dev/null || true
    wait "$bpid" 2>/dev/null || true
    [[ -s "$out" ]] || { echo "$3 did not record $1" >&2; rm -f "$out"; }
}
# Firefox: no permission prompts, media plays without a gesture, no first-run
# pages or updates.
firefox_profile() {
    mkdir -p "$1"
    cat > "$1/user.js" <<'JS'
user_pref("media.navigator.permission.disabled", true);
user_pref("media.autoplay.default", 0);
user_pref("media.autoplay.block-webaudio", false);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("media.navigator.streams.fake", true);
user_pref("gfx.webrender.software", true);
user_pref("layers.acceleration.disabled", true);
JS
}
browser_record chromium_vp8_opus.webm 'video/webm;codecs=vp8,opus' chromium
browser_record chromium_vp9_opus.webm 'video/webm;codecs=vp9,opus' chromium
browser_record chromium_h264_opus.mkv 'video/x-matroska;codecs=avc1,opus' chromium
browser_record firefox_vp8_opus.webm 'video/webm;codecs=vp8,opus' firefox

ls -l "$SRC"
python3 "$HERE/matrix.py" cuts "$SRC" "$OUT/cases"
python3 "$HERE/matrix.py" reference "$OUT/cases" > "$OUT/reference.tsv"
echo "wrote $(($(wc -l < "$OUT/reference.tsv") - 1)) cases to $OUT/reference.tsv"
