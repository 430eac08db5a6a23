#!/bin/bash
# The recording families the main matrix lacks, finalised and short (2.3 s):
# TimecodeScales of 10 ms, 100 us and 1 us (mkvmerge), ALAC, WavPack, TTA and
# MP2 beside H.264, Opus frames of 2.5 to 120 ms, HEVC with B-frames, AV1
# (SVT-AV1), Theora, 23.976 fps, VFR, and two audio tracks that end apart.
# `matrix.py cuts` cuts them as it cuts the rest; `matrix.py decoded` gives
# each case's end by decoded frames. No browser is run here.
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
rm -f "$SRC/h264_aac.mkv"
python3 "$HERE/matrix.py" cuts "$SRC" "$OUT/cases" >/dev/null
ls "$OUT/cases" | wc -l
