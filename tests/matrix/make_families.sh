#!/bin/bash
# The recording families the main matrix lacks, finalised and short (2.3 s):
# TimecodeScales of 10 ms, 100 us and 1 us (mkvmerge), ALAC, WavPack, TTA
# (ffmpeg, and remuxed by mkvmerge) and MP2 beside H.264, Opus frames of 2.5
# to 120 ms, HEVC with B-frames, AV1 (SVT-AV1), Theora, 23.976 fps, VFR,
# and two audio tracks that end apart; Opus, Vorbis and MP3 alone at 10 ms
# ticks (mkvmerge);
# segmenting muxers (ffmpeg's segment muxer, GStreamer's splitmuxsink) killed
# mid-segment; the MediaRecorder of headless Chromium, audio only (Opus, PCM).
# `matrix.py cuts` cuts them as it cuts the rest; `matrix.py decoded` gives
# each case's end by decoded frames. Timing decides where the killed and
# browser recordings end.
#
#   tests/matrix/make_families.sh [OUT]     (default OUT: out/matrix-families)
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
OUT="$(mkdir -p "${1:-$ROOT/out/matrix-families}" && cd "${1:-$ROOT/out/matrix-families}" && pwd)"
SRC="$OUT/src"
rm -rf "$SRC" "$OUT/cases"
mkdir -p "$SRC"
FF=(ffmpeg -hide_banner -loglevel error -y -nostdin -threads 1)
D=2.3
VIDEO=(-f lavfi -i "testsrc2=size=96x64:rate=30:duration=$D")
tone() { echo "sine=frequency=440:sample_rate=$1:duration=${2:-$D}"; }
H264=(-c:v libx264 -preset ultrafast -g 30 -bf 0)
MKV=(-cluster_time_limit 500)
av() { local out="$1" rate="$2"; shift 2; "${FF[@]}" "${VIDEO[@]}" -f lavfi -i "$(tone "$rate")" "$@" "${MKV[@]}" "$SRC/$out"; }

av h264_aac.mkv 48000 "${H264[@]}" -c:a aac -b:a 64k
for scale in 10000000 100000 1000; do
    mkvmerge -q -o "$SRC/tcs_${scale}.mkv" --timestamp-scale "$scale" "$SRC/h264_aac.mkv" || [[ $? -eq 1 ]]
done
av h264_alac.mkv 44100 "${H264[@]}" -c:a alac
av h264_wavpack.mkv 44100 "${H264[@]}" -c:a wavpack
av h264_tta.mkv 44100 "${H264[@]}" -c:a tta
# mkvmerge gives TTA a DefaultDuration of a whole frame, and Clusters shorter than a frame.
mkvmerge -q -o "$SRC/tta_mkvmerge.mkv" --cluster-length 300ms "$SRC/h264_tta.mkv" || [[ $? -eq 1 ]]
av h264_mp2.mkv 48000 "${H264[@]}" -c:a mp2 -b:a 64k
for fd in 2.5 5 10 40 120; do
    "${FF[@]}" -f lavfi -i "$(tone 48000)" -c:a libopus -b:a 32k -frame_duration "$fd" "${MKV[@]}" "$SRC/opus_${fd}ms.webm"
done
av hevc_b_aac.mkv 48000 -c:v libx265 -preset ultrafast -x265-params "bframes=3:log-level=error:pools=1" -g 30 \
    -c:a aac -b:a 64k
av av1_opus.webm 48000 -c:v libsvtav1 -preset 12 -g 30 -c:a libopus -b:a 32k
av theora_vorbis.mkv 48000 -c:v libtheora -q:v 5 -g 30 -c:a libvorbis -q:a 2
"${FF[@]}" -f lavfi -i "testsrc2=size=96x64:rate=24000/1001:duration=$D" -f lavfi -i "$(tone 48000)" \
    -c:v libx264 -preset ultrafast -bf 2 -g 24 -c:a aac "${MKV[@]}" "$SRC/h264b_23976.mkv"
"${FF[@]}" "${VIDEO[@]}" -vf "setpts='if(lt(N,30),N/30,1+(N-30)/10)/TB'" -fps_mode vfr "${H264[@]}" -an \
    "${MKV[@]}" "$SRC/h264_vfr.mkv"
"${FF[@]}" "${VIDEO[@]}" -f lavfi -i "$(tone 48000)" -f lavfi -i "$(tone 44100 1.6)" -map 0 -map 1 -map 2 \
    "${H264[@]}" -c:a:0 libopus -c:a:1 aac "${MKV[@]}" "$SRC/two_audio.mkv"
# Audio alone that mkvmerge puts at 10 ms ticks: Opus of 20 ms frames (its
# padded last block), Vorbis, MP3.
AUD="$(mktemp -d)"
"${FF[@]}" -f lavfi -i "$(tone 48000)" -c:a libopus -b:a 32k "$AUD/opus.webm"
"${FF[@]}" -f lavfi -i "$(tone 48000)" -c:a libvorbis -q:a 2 "$AUD/vorbis.mkv"
"${FF[@]}" -f lavfi -i "$(tone 44100)" -c:a libmp3lame -b:a 64k "$AUD/mp3.mkv"
for src in "$AUD"/*; do
    stem="$(basename "${src%.*}")"
    mkvmerge -q -o "$SRC/tcs10_$stem.mkv" --timestamp-scale 10000000 "$src" || [[ $? -eq 1 ]]
done
rm -rf "$AUD" "$SRC/h264_aac.mkv"

# --- segmenting muxers killed mid-segment: the last segment is unfinished ----------
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
killed_after() {  # SECONDS COMMAND...: runs it, SIGKILL after SECONDS
    local secs="$1" pid
    shift
    "$@" >/dev/null 2>&1 &
    pid=$!
    sleep "$secs"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
}
killed_after 2.6 "${FF[@]}" -re -f lavfi -i testsrc2=size=96x64:rate=30 -re -f lavfi -i sine=frequency=440:sample_rate=48000 \
    "${H264[@]}" -c:a libopus -b:a 32k -f segment -segment_time 1 -segment_format matroska \
    -segment_format_options flush_packets=1:cluster_time_limit=200 "$TMP/ffseg_%03d.mkv"
last=$(ls "$TMP"/ffseg_*.mkv | tail -n1)
cp "$last" "$SRC/segment_ffmpeg_killed.mkv"
# splitmuxsink holds a whole GOP before it muxes it: short GOPs, an unbuffered sink.
killed_after 3.4 gst-launch-1.0 -q videotestsrc is-live=true ! video/x-raw,width=96,height=64,framerate=30/1 \
    ! vp8enc keyframe-max-dist=15 deadline=1 ! queue ! mux.video \
    audiotestsrc is-live=true samplesperbuffer=960 ! audio/x-raw,rate=48000,channels=1 ! audioconvert ! opusenc \
    ! queue ! mux.audio_0 splitmuxsink name=mux muxer=matroskamux max-size-time=2000000000 \
    'sink-properties=properties,buffer-mode=2,sync=false' location="$TMP/gstseg_%03d.mkv"
last=$(ls "$TMP"/gstseg_*.mkv | tail -n1)
cp "$last" "$SRC/segment_gst_killed.mkv"

# --- Chromium's MediaRecorder, audio only ------------------------------------------
# A WebAudio tone recorded for 2.3 s with a timeslice (a live WebM: unknown
# sizes, no Duration), posted to local_server.py.
audio_page() {  # MIME
    cat <<HTML
<!doctype html><meta charset="utf-8"><title>record</title>
<script>
const ac = new AudioContext({sampleRate: 48000});
const osc = ac.createOscillator(), dst = ac.createMediaStreamDestination();
osc.frequency.value = 440; osc.connect(dst); osc.start();
const mime = '$1';
const rec = new MediaRecorder(dst.stream, {mimeType: mime, audioBitsPerSecond: 32000});
const parts = [];
rec.ondataavailable = e => parts.push(e.data);
rec.onstop = () => fetch('/upload', {method: 'POST', body: new Blob(parts, {type: mime})});
ac.resume().then(() => { rec.start(500); setTimeout(() => rec.stop(), 2300); });
</script>
HTML
}
chromium_audio() {  # NAME MIME
    local out="$SRC/$1" web="$TMP/web-$1" port spid bpid
    mkdir -p "$web"
    audio_page "$2" > "$web/record.html"
    python3 "$ROOT/tests/fixtures/local_server.py" "$web" "$out" 30 > "$TMP/port-$1" &
    spid=$!
    for _ in $(seq 100); do [[ -s "$TMP/port-$1" ]] && break; sleep 0.1; done
    port=$(head -n1 "$TMP/port-$1")
    chromium --headless --no-sandbox --disable-gpu --autoplay-policy=no-user-gesture-required \
        --user-data-dir="$TMP/chromium-$1" "http://127.0.0.1:$port/record.html" >/dev/null 2>&1 &
    bpid=$!
    wait "$spid" || true
    kill "$bpid" 2>/dev/null || true
    wait "$bpid" 2>/dev/null || true
    [[ -s "$out" ]] || { echo "chromium did not record $1" >&2; rm -f "$out"; }
}
if command -v chromium >/dev/null; then
    chromium_audio chromium_opus.webm 'audio/webm;codecs=opus'
    chromium_audio chromium_pcm.webm 'audio/webm;codecs=pcm'
fi

python3 "$HERE/matrix.py" cuts "$SRC" "$OUT/cases" >/dev/null
ls "$OUT/cases" | wc -l
