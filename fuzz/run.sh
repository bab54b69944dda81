#!/usr/bin/env bash
# fuzz/run.sh - builds the libFuzzer targets with clang and runs each for a short fixed time.
#
# Each target starts from its seed corpus in fuzz/corpus/<target> (copied to a scratch folder, so
# the repository is never changed) and runs for FUZZ_SECONDS seconds (default 20). Any crash, leak,
# sanitizer report or failed check stops the target with a non-zero status, and so this script;
# the input that found it is left in build-fuzz/artifacts/. To fuzz longer, for example an hour
# per target:  FUZZ_SECONDS=3600 fuzz/run.sh   (FUZZ_TARGETS="key_decoder" picks targets).
# A found input becomes a regression seed by copying it into fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
targets=${FUZZ_TARGETS:-"prepare_name strip_loop key_decoder line_editor"}
build=build-fuzz

runtime_present() {
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null
}
if ! command -v clang++ >/dev/null 2>&1 || ! runtime_present; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-14-dev
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ -DDESTAIN_FUZZ=ON \
  -DDESTAIN_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESTAIN_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j"$(nproc)"

mkdir -p "$build/artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in $targets; do
  echo "== fuzz $target for ${seconds}s"
  mkdir -p "$scratch/$target"
  cp -r "fuzz/corpus/$target/." "$scratch/$target/"
  log="$scratch/$target.log"
  status=0
  "$build/fuzz/fuzz_$target" "$scratch/$target" -max_total_time="$seconds" -timeout=10 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    >"$log" 2>&1 || status=$?
  grep -E '^(Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "fuzz $target failed (status $status); the input is in $build/artifacts/" >&2
    exit 1
  fi
done
echo "fuzz: all targets ran clean"
