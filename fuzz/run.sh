#!/usr/bin/env bash
# Builds the libFuzzer targets and runs them.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS: how long each target runs (default 60). TARGET: parse, translate,
# check (default all three, run side by side). Each target runs in fork mode with
# FUZZ_WORKERS processes (default 3; keep the total at most 6 cores), keeps
# going after a finding, and writes:
#   $FUZZ_BUILD/corpus/TARGET/     the growing corpus (kept between runs)
#   $FUZZ_BUILD/artifacts/TARGET/  crash-, timeout-, oom- and leak- inputs
#   $FUZZ_BUILD/TARGET.log         libFuzzer's log (cov: and ft: lines)
# A finding becomes a file of fuzz/regression/ (the specification text only:
# for the translate target, drop its first byte, which picks the options; a
# finding of the check target is a completion-tool input, FILE.timbuk).
#
# With FUZZ_STRICT=1 each target runs as one process that stops at its first
# finding, and the script then fails (scripts/test's smoke run).
#
# Environment: FUZZ_BUILD (default build-fuzz-lf in the repository),
# FUZZ_WORKERS, CXX (default clang++), FUZZ_TIMEOUT (seconds per input,
# default 10), FUZZ_RSS_MB (default 2048), FUZZ_MAX_LEN (default 65536),
# FUZZ_JOBS (compilations at once, default the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(parse translate check)
build=${FUZZ_BUILD:-$root/build-fuzz-lf}
workers=${FUZZ_WORKERS:-3}
cxx=${CXX:-clang++}
timeout=${FUZZ_TIMEOUT:-10}
rss=${FUZZ_RSS_MB:-2048}
max_len=${FUZZ_MAX_LEN:-65536}

if ! command -v "$cxx" >/dev/null 2>&1; then
  if command -v apt-get >/dev/null 2>&1; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang >/dev/null
  fi
fi
command -v "$cxx" >/dev/null || { echo "run.sh: $cxx not found" >&2; exit 1; }

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -pthread
       -fsanitize=address,undefined -fno-sanitize-recover=undefined -D_GLIBCXX_ASSERTIONS
       -DVELOR_CONTACT='"maintainer@velor.invalid"' -I"$root/src")

# The project's sources, compiled once with fuzzer instrumentation; an object
# is rebuilt when its source or any header is newer.
mkdir -p "$build/obj"
newest_header=$(find "$root/src" -name '*.h' -printf '%T@\n' | sort -n | tail -1)
objects=()
to_build=()
while IFS= read -r src; do
  obj="$build/obj/$(echo "${src#"$root"/src/}" | tr / _).o"
  objects+=("$obj")
  if [ ! -e "$obj" ] || [ "$src" -nt "$obj" ] ||
     [ "$(stat -c %Y "$obj")" -lt "${newest_header%.*}" ]; then
    to_build+=("$src:$obj")
  fi
done < <(find "$root/src" -name '*.cpp' ! -name main.cpp | sort)
if [ ${#to_build[@]} -gt 0 ]; then
  printf '%s\n' "${to_build[@]}" |
    xargs -P "${FUZZ_JOBS:-$(nproc)}" -I{} sh -c 'src=${1%%:*}; obj=${1#*:}; shift; exec "$@" -fsanitize=fuzzer-no-link -c "$src" -o "$obj"' _ {} "$cxx" "${flags[@]}"
fi
for t in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$root/fuzz/${t}_fuzzer.cpp" "${objects[@]}" \
    -o "$build/${t}_fuzzer"
done

# Seed corpus: the examples and the generated seeds; the translate target's
# seeds carry a first byte 0..15 in front (eight option sets, each on the
# stages and through the driver).
# The check target's seeds are velor's outputs of the examples
# (fuzz/seeds/check/) and the completion-tool inputs of fuzz/regression/.
for t in "${targets[@]}"; do
  mkdir -p "$build/seeds/$t" "$build/corpus/$t" "$build/artifacts/$t"
  if [ "$t" = check ]; then
    seeds=("$root"/fuzz/seeds/check/*.timbuk "$root"/fuzz/regression/*.timbuk)
  else
    seeds=("$root"/examples/*.if "$root"/examples/refused/*.if "$root"/fuzz/seeds/*.if "$root"/fuzz/regression/*.if)
  fi
  for s in "${seeds[@]}"; do
    [ -f "$s" ] || continue
    name=$(basename "$s")
    if [ "$t" = translate ]; then
      for o in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
        { printf "\\$(printf '%03o' "$o")"; cat "$s"; } > "$build/seeds/$t/$o-$name"
      done
    else
      cp "$s" "$build/seeds/$t/$name"
    fi
  done
done

pids=()
# One target in the background, with `$@` added to the common options; its
# log is $build/TARGET.log.
run_target() {
  local t=$1
  shift
  (cd "$build/artifacts/$t" &&
   ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
   UBSAN_OPTIONS=print_stacktrace=1 \
   "$build/${t}_fuzzer" "$@" -max_total_time="$seconds" -timeout="$timeout" \
     -rss_limit_mb="$rss" -max_len="$max_len" -print_final_stats=1 \
     -dict="$root/fuzz/if.dict" -artifact_prefix="$build/artifacts/$t/" \
     "$build/corpus/$t" "$build/seeds/$t" > "$build/$t.log" 2>&1) &
  pids+=($!)
}

# Strict: one process per target, stopping at its first finding. Otherwise
# fork mode, going on after crashes, timeouts and running out of memory.
last_line='#[0-9]+.*cov:'
for t in "${targets[@]}"; do
  if [ "${FUZZ_STRICT:-0}" = 1 ]; then
    run_target "$t"
    last_line='#[0-9]+.*(cov|DONE)'
  else
    run_target "$t" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1
  fi
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
for t in "${targets[@]}"; do
  echo "== $t: $(grep -E "$last_line" "$build/$t.log" | tail -1)"
  ls "$build/artifacts/$t" | grep -E '^(crash|timeout|oom|leak)-' || true
done
exit $status
