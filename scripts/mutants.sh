#!/usr/bin/env bash
# The mutants and their descriptions are used by name, through indirection.
# shellcheck disable=SC2034,SC2317
# A mutation check, run by hand (not by the test command): puts small,
# realistic faults into a scratch copy of the repository one at a time, builds
# the tests there, runs them, and reports which tests noticed each fault. Every
# mutant on the list should be killed; one that survives names a promise no
# test watches.
#
#   scripts/mutants.sh              every mutant, then the table
#   scripts/mutants.sh NAME...      only these
#   scripts/mutants.sh --list       the mutants and what each one breaks
#
# The copy is of the working tree as it is (tracked and new files, not the
# ignored ones) and lives in a temporary folder that is removed at the end;
# MUTANTS_DIR=folder keeps it there instead (and reuses its build). The working
# tree itself is never touched.
#   MUTANTS_JOBS   build and test jobs (default 2)
#   MUTANTS_FUZZ   0 skips the fuzz replay (scripts/fuzz.sh short: the fixtures
#                  and a few thousand mutations of them, clang, ASan + UBSan)
#                  that follows the tests for each mutant
#   FUZZ_RUNS      bounds that replay (default 2000 runs, at most 60 s)
# Exit status: 0 when every mutant was killed, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${MUTANTS_JOBS:-2}
labels='core|cli|reliability'

# ---- the mutants -----------------------------------------------------------
# Each is a function that edits the copy through `replace`, which fails loudly
# unless the text to change is found exactly once.

describe_info_flush='the info file is not flushed before it is renamed (MakeInfoFile)'
mutant_info_flush() {
  replace repair/info_file.cpp '  ok = FlushFileRec(rec.get()) && ok;
' ''
}

describe_folder_flush='the folder entry of the info file is not flushed (MakeInfoFile)'
mutant_folder_flush() {
  replace repair/info_file.cpp 'if (!SyncFolderOf(path)) {' 'if (false) {'
}

describe_block_bound_gone='no bound on a block whose timecode lies past its own end (ReadBlock)'
mutant_block_bound_gone() {
  replace measure/cluster_scan.cpp 'trackLength == 0 || trackLength + 2 > dataSize ||' 'trackLength == 0 ||'
}

describe_block_bound_off='that bound off by one: a block one byte short of its timecode counts (ReadBlock)'
mutant_block_bound_off() {
  replace measure/cluster_scan.cpp 'trackLength + 2 > dataSize' 'trackLength + 1 > dataSize'
}

describe_crc_not_updated='the Info CRC-32 is not updated after the Duration write (WriteRegion)'
mutant_crc_not_updated() {
  replace repair/change.cpp 'bool complete = written == length && WriteInfoCrc(file, crc) == 0 && RegionHolds(file, pos, bytes) && holds();' \
    'bool complete = written == length && RegionHolds(file, pos, bytes) && holds();'
}

describe_crc_wrong_span='the CRC-32 written is computed over Info with its own element in it (WriteInfoCrc)'
mutant_crc_wrong_span() {
  replace repair/info_crc.cpp '  const uint32_t value = CoveredCrc(file, crc, ok);' \
    '  InfoCrc whole = crc;
  whole.coveredPos -= 6;
  whole.coveredSize += 6;
  const uint32_t value = CoveredCrc(file, whole, ok);'
}

describe_crc_not_rolled_back='the rollback puts the Duration back but not the CRC-32 (PutBack)'
mutant_crc_not_rolled_back() {
  replace repair/write_check.cpp 'WriteFileRec(file, bytes, length) == length &&
        WriteInfoCrc(file, crc) == 0) {' 'WriteFileRec(file, bytes, length) == length) {'
}

describe_timecode_unsigned='a block timecode read as unsigned (cluster_scan.cpp)'
mutant_timecode_unsigned() {
  replace measure/cluster_scan.cpp '  int16_t timecode = 0;' '  uint16_t timecode = 0;'
  replace measure/cluster_scan.cpp 'block.timecode = static_cast<int16_t>(LoadBE(head + trackLength, 2));' \
    'block.timecode = static_cast<uint16_t>(LoadBE(head + trackLength, 2));'
}

describe_backup_after_video='the backup is made after the video is written (Run::Go)'
mutant_backup_after_video() {
  replace repair/run_command.cpp '    if (auto stop = BackUp()) return *stop;
    return Write();' '    const Stop written = Write();
    if (auto stop = BackUp()) return *stop;
    return written;'
}

describe_short_read_is_end='a short read is taken for the end of the file (ReadFileRec)'
mutant_short_read_is_end() {
  replace fileio/filerec.cpp '  if (done < expected) rec->readFailed = true;
' ''
}

describe_keep_time_lost='the file time is not set back after a write (Run::SetTimeBack)'
mutant_keep_time_lost() {
  replace repair/run_command.cpp 'report_.written && !SetFileLastWriteTime(video_.get(), savedTime_)' 'report_.written && false'
}

describe_writer_ignored='a process writing the video is not looked at: a recording is written into (Run::WriterAtWork)'
mutant_writer_ignored() {
  replace repair/run_command.cpp '    if (writers.empty()) return std::nullopt;' '    if (true) return std::nullopt;'
}

describe_restore_writer_ignored='Restore writes into a video another process is writing (Restore::OpenAndCheck)'
mutant_restore_writer_ignored() {
  replace repair/restore_command.cpp 'writers = OtherWritersOf(ui_, video_.get()); !writers.empty()' 'writers = OtherWritersOf(ui_, video_.get()); false'
}

describe_no_lock='a command goes on while another holds the video (Perform)'
mutant_no_lock() {
  replace repair/command_support.h 'case LockOutcome::Busy: stop = {Outcome::Busy}; break;' 'case LockOutcome::Busy: stop = command.Go(); break;'
}

describe_identity_unchecked='a video that changed since the measurement began passes for the same (StillTheSame)'
mutant_identity_unchecked() {
  replace repair/command_support.cpp '    case IdentityChange::None: return true;' '    default: return true;'
}

describe_stale_not_swept='a run leaves stale temporaries of its own behind (Run::BackUp)'
mutant_stale_not_swept() {
  replace repair/run_command.cpp '    RemoveOwnLeftovers();
' ''
}

all=(info_flush folder_flush block_bound_gone block_bound_off crc_not_updated crc_wrong_span
     crc_not_rolled_back timecode_unsigned backup_after_video short_read_is_end keep_time_lost
     writer_ignored restore_writer_ignored no_lock identity_unchecked stale_not_swept)

# ---- machinery -------------------------------------------------------------

if [[ ${1:-} == --list ]]; then
  for m in "${all[@]}"; do d=describe_$m; printf '%-22s %s\n' "$m" "${!d}"; done
  exit 0
fi
selected=("$@")
[[ ${#selected[@]} -gt 0 ]] || selected=("${all[@]}")
for m in "${selected[@]}"; do
  declare -F "mutant_$m" >/dev/null || { echo "mutants: no mutant named $m (see --list)" >&2; exit 2; }
done

if [[ -n ${MUTANTS_DIR:-} ]]; then
  work=$MUTANTS_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/vantrolisca-mutants-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
src=$work/src
pristine=$work/pristine
build=$work/build
logs=$work/logs
rm -rf "$logs"
mkdir -p "$logs"

# The working tree's files as they are now, twice: one copy to mutate, one to
# put each mutated file back from.
copy_tree() {  # destination
  rm -rf "$1"
  mkdir -p "$1"
  git -C "$root" ls-files -co --exclude-standard -z |
    while IFS= read -r -d '' f; do
      [[ -e $root/$f ]] && printf '%s\0' "$f"
    done | (cd "$root" && xargs -0 cp --parents -t "$1")
}
copy_tree "$src"
copy_tree "$pristine"

touched=()
applyFailed=0
# replace FILE OLD NEW: OLD must occur exactly once in the copy's FILE;
# otherwise says so and marks the mutant as not applied.
replace() {
  local file=$1
  touched+=("$file")
  perl -e '
    my ($path, $old, $new) = @ARGV;
    open(my $in, "<", $path) or die "cannot read $path\n";
    local $/;
    my $text = <$in>;
    close $in;
    my ($count, $at) = (0, -1);
    for (my $i = index($text, $old); $i >= 0; $i = index($text, $old, $i + 1)) { $count++; $at = $i; }
    die "$path: the text to change is there $count times, not once:\n$old\n" if $count != 1;
    substr($text, $at, length $old) = $new;
    open(my $out, ">", $path) or die "cannot write $path\n";
    print $out $text;
    close $out;' "$src/$file" "$2" "$3" || applyFailed=1
}
restore_touched() {
  local f
  # A plain copy gives the file a new time, so make builds it again.
  for f in "${touched[@]}"; do cp "$pristine/$f" "$src/$f"; done
  touched=()
}

build_tests() {  # log file
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTROLISCA_APP=OFF \
    -DVANTROLISCA_WERROR=OFF >"$1" 2>&1 &&
    cmake --build "$build" -j "$jobs" --target core_tests cli_tests reliability_tests >>"$1" 2>&1
}

# Runs the suite; prints the names of the tests that failed, one a line.
run_tests() {  # log file
  (cd "$build" && ctest -L "$labels" -j "$jobs" --timeout 1200 >"$1" 2>&1) && return 0
  sed -n '/The following tests FAILED:/,$p' "$1" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(.*\))$/\1/p'
  return 1
}

# A short libFuzzer replay of the fixtures (and a few mutations of them).
run_fuzz() {  # log file
  command -v clang++ >/dev/null || { echo "no clang++" >"$1"; return 2; }
  VANTROLISCA_FUZZ_BUILD=$work/build-fuzz FUZZ_RUNS=${FUZZ_RUNS:-2000} FUZZ_MAX_TIME=60 \
    "$src/scripts/fuzz.sh" short >"$1" 2>&1
}

# Names the tests that killed a mutant, a parameterised test once with the
# number of its instances that failed: the first three, and how many in all.
killers() {
  sed 's/  *# GetParam.*//' | awk -F/ '
    { name = $0
      for (i = 1; i <= NF; i++) if (index($i, ".")) { name = $i; break }
      if (!(name in count)) order[n++] = name
      count[name]++; total++ }
    END {
      for (i = 0; i < n && i < 3; i++)
        printf "%s%s%s", (i ? "; " : ""), order[i], (count[order[i]] > 1 ? " x" count[order[i]] : "")
      if (n > 3) printf "; +%d more", n - 3
      printf " (%d failed)\n", total }'
}

start=$(date +%s)
echo "mutants: scratch copy in $work"
echo "mutants: building and running the unchanged suite first"
if ! build_tests "$logs/baseline-build.log"; then
  echo "mutants: the unchanged copy does not build (see $logs/baseline-build.log)" >&2
  exit 1
fi
if ! run_tests "$logs/baseline-tests.log" >/dev/null; then
  echo "mutants: the unchanged suite fails (see $logs/baseline-tests.log); nothing to compare with" >&2
  exit 1
fi
echo "mutants: unchanged suite passes ($(($(date +%s) - start)) s)"

declare -A result killedBy fuzzed seconds
status=0
for m in "${selected[@]}"; do
  t0=$(date +%s)
  echo "mutants: $m"
  applyFailed=0
  fuzzed[$m]=-
  mutant_"$m" 2>"$logs/$m-apply.log"
  if [[ $applyFailed != 0 ]]; then
    sed "s/^/mutants: $m: /" "$logs/$m-apply.log" >&2
    result[$m]="NOT APPLIED"
    killedBy[$m]="its text is not in the code any more: update the mutant"
    status=1
    restore_touched
    seconds[$m]=$(($(date +%s) - t0))
    continue
  fi
  if ! build_tests "$logs/$m-build.log"; then
    result[$m]="NOT BUILT"
    killedBy[$m]="see $logs/$m-build.log"
    status=1
    restore_touched
    seconds[$m]=$(($(date +%s) - t0))
    continue
  fi
  testsKilled=0
  if failed=$(run_tests "$logs/$m-tests.log"); then
    killedBy[$m]="-"
  else
    testsKilled=1
    killedBy[$m]=$(killers <<<"$failed")
  fi
  fuzzKilled=0
  if [[ ${MUTANTS_FUZZ:-1} != 0 ]]; then
    if run_fuzz "$logs/$m-fuzz.log"; then
      fuzzed[$m]=passed
    elif grep -q '^fuzz: FAILED' "$logs/$m-fuzz.log"; then
      fuzzed[$m]=killed
      fuzzKilled=1
    else
      fuzzed[$m]="did not run (see $logs/$m-fuzz.log)"
    fi
  fi
  if [[ $testsKilled == 1 || $fuzzKilled == 1 ]]; then
    result[$m]=killed
  else
    result[$m]=survived
    status=1
  fi
  restore_touched
  seconds[$m]=$(($(date +%s) - t0))
  echo "mutants: $m: ${result[$m]} (${seconds[$m]} s)"
done

# Put the copy back as it was, so a kept MUTANTS_DIR builds clean next time.
restore_touched

echo
printf '| %-20s | %-11s | %s | %s |\n' mutant result "killed by (tests that failed)" "fuzz replay"
printf '|%s|%s|%s|%s|\n' "----------------------" "-------------" "------------------------------" "-------------"
for m in "${selected[@]}"; do
  printf '| %-20s | %-11s | %s | %s |\n' "$m" "${result[$m]}" "${killedBy[$m]}" "${fuzzed[$m]}"
done
echo
echo "mutants: ${#selected[@]} mutants in $(($(date +%s) - start)) s"
exit $status
