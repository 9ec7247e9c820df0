#!/usr/bin/env bash
# Builds the libFuzzer target with clang in a build folder of its own and
# runs it on a fixed count of inputs, so that a busy machine tries as many as
# an idle one; it starts from the first inputs of the loop driver, which
# reach long texts at once. Exits 77 (skipped) where clang is missing.
#   libfuzzer.sh SOURCE_DIR BUILD_DIR RUNS LOOP_DRIVER SEEDS
set -eu
source_dir="$1"
build_dir="$2"
runs="$3"
loop_driver="$4"
seeds="$5"
compiler="$(command -v clang++-14 || true)"
if [ -z "$compiler" ]; then
  echo "clang++-14 is missing: the libFuzzer target is not built"
  exit 77
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$compiler" -DVELNOTE_FUZZ=ON "${launcher[@]}" >/dev/null
fi
cmake --build "$build_dir" --target enginefuzz
work="$build_dir/libfuzzer-run"
rm -rf "$work"
mkdir -p "$work/corpus"
"$loop_driver" -runs="$seeds" -write="$work/corpus"
# Inputs may reach past the MiB pieces a file is read in, from the first run
# on; a failing input is kept in $work. libFuzzer's own exit code for a
# failure is 77, which would read as skipped.
cd "$work"
exec "$build_dir/tests/fuzz/enginefuzz" -runs="$runs" -seed=1 -len_control=0 -max_len=$((1024 * 1024 + 4096)) \
  -error_exitcode=1 -reload=0 -print_final_stats=1 corpus
