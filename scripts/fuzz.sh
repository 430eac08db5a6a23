#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs
# them: measure_fuzz seeded with the committed fixtures, codec_fuzz with the
# real packets of tests/measure/codec/packets.tsv. Long runs and coverage are
# measure_fuzz's; `short` runs both.
#
#   scripts/fuzz.sh build        build only
#   scripts/fuzz.sh short        a bounded run, as the test command does
#   scripts/fuzz.sh 30m          a long run of that length (s, m or h; plain
#                                numbers are seconds) on every core, keeping its
#                                corpus in build-fuzz/corpus
#   scripts/fuzz.sh coverage     line and branch coverage of the core over the
#                                seeds and build-fuzz/corpus
#
# FUZZ_RUNS and FUZZ_MAX_TIME bound the short run; FUZZ_SEED picks its seed.
# FUZZ_JOBS caps the build's and the long run's jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${VANTROLISCA_FUZZ_BUILD:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

configure_and_build() {  # folder, extra cmake arguments...
  local dir=$1
  shift
  CXX=clang++ cmake --preset fuzz -S "$root" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target measure_fuzz codec_fuzz >/dev/null
}

seeds() {  # the fixtures as a seed corpus
  mkdir -p "$build/seeds"
  cp "$root"/tests/fixtures/*.mkv "$root"/tests/fixtures/*.webm "$build/seeds/"
  # Recordings damaged in the middle: the walk stops there, the end answers.
  cp "$root"/tests/fixtures/damaged/* "$build/seeds/"
  # Inputs that once broke a promise: replayed by every run.
  cp "$root"/fuzz/regressions/*.bin "$build/seeds/"
}

# codec_fuzz's seeds: each real track of packets.tsv in its input form (CodecID
# index, shape, 16-bit length and CodecPrivate, then each frame with its length).
codec_seeds() {
  mkdir -p "$build/codec-seeds"
  python3 - "$root/tests/measure/codec/packets.tsv" "$build/codec-seeds" <<'PY'
import sys
ids = ["A_OPUS", "A_VORBIS", "A_AAC", "A_AAC/MPEG4/LC/SBR", "A_MPEG/L3", "A_MPEG/L2", "A_FLAC",
       "A_AC3", "A_EAC3", "A_PCM/INT/LIT", "A_PCM/INT/BIG", "A_PCM/FLOAT/IEEE", "V_VP8", "A_MPEG/L1",
       "A_ALAC", "A_WAVPACK4", "A_TTA1"]
seeds = {}
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split("\t")
    if f[0] == "track":
        private = bytes.fromhex(f[7]) if f[7] != "-" else b""
        shape = (int(f[5]) & 3) << 4
        seeds[f[1]] = bytes([ids.index(f[2]), shape]) + len(private).to_bytes(2, "big") + private
    elif f[0] == "frame":
        data = bytes.fromhex(f[5])
        seeds[f[1]] += len(data).to_bytes(2, "big") + data
for name, data in seeds.items():
    open("%s/%s.bin" % (sys.argv[2], name), "wb").write(data)
PY
}

seconds() {
  case $1 in
    *h) echo $((${1%h} * 3600)) ;;
    *m) echo $((${1%m} * 60)) ;;
    *s) echo "${1%s}" ;;
    *) echo "$1" ;;
  esac
}

# The last status line of a run and the crashes it left.
summary() {  # log file, artifacts folder
  local status
  status=$(grep -E '^#[0-9]+' "$1" | tail -n 1 || true)
  local crashes
  crashes=$(find "$2" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  echo "fuzz: last status: ${status:-none}"
  grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$1" | tail -n 2 | sed 's/^/fuzz: /' || true
  echo "fuzz: crash, leak, timeout and out-of-memory inputs: $crashes (in $2)"
  [[ $crashes -eq 0 ]]
}

mode=${1:-short}
case $mode in
  build)
    configure_and_build "$build" -DVANTROLISCA_SANITIZE=ON
    echo "fuzz: built $build/fuzz/measure_fuzz and $build/fuzz/codec_fuzz"
    ;;
  short)
    configure_and_build "$build" -DVANTROLISCA_SANITIZE=ON
    seeds
    codec_seeds
    failed=0
    # short_run TARGET SEEDS EXTRA-ARGS...: one bounded run of a target.
    short_run() {
      local target=$1 seed_dir=$2 corpus artifacts log rc start
      shift 2
      corpus=$(mktemp -d)
      artifacts=$(mktemp -d)
      log=$build/short-$target.log
      start=$(date +%s)
      set +e
      "$build/fuzz/$target" -runs="${FUZZ_RUNS:-30000}" -max_total_time="${FUZZ_MAX_TIME:-40}" \
        -seed="${FUZZ_SEED:-1}" -timeout=10 -print_final_stats=1 "$@" \
        -artifact_prefix="$artifacts/" "$corpus" "$seed_dir" >"$log" 2>&1
      rc=$?
      set -e
      echo "fuzz: $target short run took $(($(date +%s) - start)) s (log: $log)"
      if ! summary "$log" "$artifacts" || [[ $rc -ne 0 ]]; then
        tail -n 60 "$log"
        mkdir -p "$build/artifacts"
        cp "$artifacts"/* "$build/artifacts/" 2>/dev/null || true
        echo "fuzz: $target FAILED (inputs kept in $build/artifacts)"
        failed=1
      fi
      rm -rf "$corpus" "$artifacts"
    }
    short_run measure_fuzz "$build/seeds" -dict="$root/fuzz/ebml.dict"
    short_run codec_fuzz "$build/codec-seeds"
    [[ $failed -eq 0 ]] || exit 1
    ;;
  coverage)
    cov=$build-cov
    configure_and_build "$cov" -DVANTROLISCA_SANITIZE=OFF \
      "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping"
    seeds
    mkdir -p "$build/corpus"
    rm -f "$cov"/*.profraw
    LLVM_PROFILE_FILE="$cov/run-%p.profraw" "$cov/fuzz/measure_fuzz" -runs=0 "$build/corpus" "$build/seeds" \
      >"$cov/run.log" 2>&1
    llvm-profdata merge -sparse "$cov"/*.profraw -o "$cov/merged.profdata"
    llvm-cov report "$cov/fuzz/measure_fuzz" -instr-profile="$cov/merged.profdata" \
      "$root/ebml" "$root/fileio" "$root/measure" "$root/repair"
    ;;
  *)
    total=$(seconds "$mode")
    [[ $total =~ ^[0-9]+$ && $total -gt 0 ]] || { echo "usage: $0 build|short|coverage|DURATION" >&2; exit 2; }
    configure_and_build "$build" -DVANTROLISCA_SANITIZE=ON
    seeds
    mkdir -p "$build/corpus" "$build/artifacts"
    log=$build/long-$(date +%Y%m%d-%H%M%S).log
    start=$(date +%s)
    set +e
    "$build/fuzz/measure_fuzz" -fork="$jobs" -ignore_crashes=1 -max_total_time="$total" -timeout=10 \
      -dict="$root/fuzz/ebml.dict" -artifact_prefix="$build/artifacts/" "$build/corpus" "$build/seeds" \
      >"$log" 2>&1
    set -e
    echo "fuzz: long run took $(($(date +%s) - start)) s (log: $log)"
    summary "$log" "$build/artifacts"
    ;;
esac
