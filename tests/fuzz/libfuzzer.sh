#!/usr/bin/env bash
# Runs the libFuzzer target (built with the rest of the build, in a clang
# build of its own) on a fixed count of inputs, so that a busy machine tries
# as many as an idle one; it starts from the first inputs of the loop driver,
# which reach long texts at once. Exits 77 (skipped) where clang was missing
# when the build was configured: FUZZER is then "none".
#   libfuzzer.sh FUZZER WORK_DIR RUNS LOOP_DRIVER SEEDS
set -eu
fuzzer="$1"
work="$2"
runs="$3"
loop_driver="$4"
seeds="$5"
if [ "$fuzzer" = none ]; then
  echo "clang++-14 is missing: the libFuzzer target is not built"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/corpus"
"$loop_driver" -runs="$seeds" -write="$work/corpus"
# Inputs may reach past the MiB pieces a file is read in, from the first run
# on; a failing input is kept in $work. libFuzzer's own exit code for a
# failure is 77, which would read as skipped.
cd "$work"
exec "$fuzzer" -runs="$runs" -seed=1 -len_control=0 -max_len=$((1024 * 1024 + 4096)) \
  -error_exitcode=1 -reload=0 -print_final_stats=1 corpus
