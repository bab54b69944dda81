#!/usr/bin/env bash
# bench/run.sh - batch benchmark: destain against sed, perl and ansi2txt on 1 MiB and 100 MiB listings.
#
# Builds destain (Release) into bench/out/build, makes the listings bench/out/LIST1M and
# bench/out/LIST100M (kept between runs), times each tool RUNS times (best run counts), checks
# destain's copy against a perl reference and prints a table and the target verdicts.
#
# Environment: RUNS (default 3), SIZES (default "1M 100M").
# Exit status: 0 all checks and targets met, 1 a tool failed or a copy differs, 2 a target missed.
set -euo pipefail
export LC_ALL=C

BENCH=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$BENCH")
OUT=$BENCH/out
BUILD=$OUT/build
DESTAIN=$BUILD/destain
RUNS=${RUNS:-3}
SIZES=${SIZES:-"1M 100M"}

# Targets: destain's time at most this many times ansi2txt's; peak memory below the ceiling and
# not growing with the input (the two sizes within the tolerance of each other).
TIME_RATIO_TARGET=1.5
RSS_CEILING_KIB=$((8 * 1024))
RSS_SAME_TOLERANCE_KIB=512

mkdir -p "$OUT"

# --- tools -----------------------------------------------------------------------------------
if ! command -v ansi2txt > /dev/null; then
  echo "ansi2txt missing: trying apt-get install -y colorized-logs" >&2
  apt-get install -y colorized-logs > /dev/null 2>&1 || true
fi
HAVE_ANSI2TXT=0
command -v ansi2txt > /dev/null && HAVE_ANSI2TXT=1
[[ $HAVE_ANSI2TXT == 1 ]] || echo "ansi2txt not available: comparing without it" >&2

TIME_BIN=/usr/bin/time
if [[ ! -x $TIME_BIN ]]; then
  echo "/usr/bin/time missing: trying apt-get install -y time" >&2
  apt-get install -y time > /dev/null 2>&1 || true
fi
if [[ ! -x $TIME_BIN ]]; then
  TIME_BIN=""
  echo "/usr/bin/time not available: measuring with python3 os.wait4 instead" >&2
fi

# Stand-in for `time -f '%e %M' -o FILE CMD...`: runs CMD with the inherited streams and writes
# "seconds peak_KiB" to FILE; exits with CMD's status.
WAIT4_PY='
import os, sys, time
start = time.monotonic()
pid = os.fork()
if pid == 0:
    try:
        os.execvp(sys.argv[2], sys.argv[2:])
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write("%.2f %d\n" % (time.monotonic() - start, usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status))
'

# measure RESULT CMD... : runs CMD (streams as redirected by the caller), writes
# "seconds peak_KiB" to RESULT and returns CMD's status. Seconds come from the shell's
# microsecond clock when it has one, since time's %e has only 1/100 s resolution.
measure() {
  local result=$1
  shift
  local start=${EPOCHREALTIME:-} status=0
  if [[ -n $TIME_BIN ]]; then
    "$TIME_BIN" -f '%e %M' -o "$result.raw" "$@" || status=$?
  else
    python3 -c "$WAIT4_PY" "$result.raw" "$@" || status=$?
  fi
  local end=${EPOCHREALTIME:-}
  local seconds kib
  read -r seconds kib < <(tail -n 1 "$result.raw")
  if [[ -n $start && -n $end ]]; then
    local us=$((${end/./} - ${start/./}))
    seconds=$(printf '%d.%06d' $((us / 1000000)) $((us % 1000000)))
  fi
  echo "$seconds $kib" > "$result"
  rm -f "$result.raw"
  return $status
}

# --- build -----------------------------------------------------------------------------------
generator=()
if [[ ! -f $BUILD/CMakeCache.txt ]] && command -v ninja > /dev/null; then generator=(-G Ninja); fi
echo "building destain (Release) in $BUILD" >&2
if ! {
  cmake -S "$ROOT" -B "$BUILD" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DDESTAIN_TESTS=OFF &&
    cmake --build "$BUILD" --target destain
} > "$OUT/build.log" 2>&1; then
  echo "build failed, see $OUT/build.log" >&2
  tail -n 20 "$OUT/build.log" >&2
  exit 1
fi

# --- listings --------------------------------------------------------------------------------
bytes_of() { # bytes_of 1M -> 1048576
  local n=${1%[KkMmGg]} unit=${1: -1}
  case $unit in
    K | k) echo $((n << 10)) ;;
    M | m) echo $((n << 20)) ;;
    G | g) echo $((n << 30)) ;;
    *) echo "$1" ;;
  esac
}

for size in $SIZES; do
  listing=$OUT/LIST${size^^}
  want=$(bytes_of "$size")
  if [[ ! -f $listing || $(stat -c %s "$listing") != "$want" ]]; then
    echo "making $listing ($want bytes)" >&2
    python3 "$BENCH/make_listing.py" "$size" "$listing"
  fi
done

# --- timing ----------------------------------------------------------------------------------
declare -A SECONDS_OF RSS_OF
failed=0

# run_tool TOOL SIZE : best of RUNS into SECONDS_OF/RSS_OF (seconds: minimum, RSS: maximum).
run_tool() {
  local tool=$1 size=$2
  local name=LIST${size^^}
  local listing=$OUT/$name result=$OUT/.measure best="" peak=0 run seconds kib status
  for ((run = 1; run <= RUNS; run++)); do
    status=0
    # Every tool makes its output file afresh, as destain makes its copy: overwriting a file that
    # exists costs its truncation (about 0.4 ms at 10 KiB on ext4), which only some would pay.
    # destain names its copy after the name as typed: in lower case here.
    local -A output=([destain]="$OUT/${name,,}.\$\$\$" [sed]="$listing.sed" [perl]="$listing.perl"
                     [ansi2txt]="$listing.a2t")
    rm -f "${output[$tool]}"
    case $tool in
      destain)
        (cd "$OUT" && export DESTAIN_DRIVES="C=$OUT" && printf '%s\n' "${name,,}" |
          measure "$result" "$DESTAIN" > /dev/null) || status=$?
        ;;
      sed) measure "$result" sed 's/\x1b[^m]*m//g' < "$listing" > "$listing.sed" || status=$? ;;
      perl) measure "$result" perl -pe 's/\e[^m]*m//g' < "$listing" > "$listing.perl" || status=$? ;;
      ansi2txt) measure "$result" ansi2txt < "$listing" > "$listing.a2t" || status=$? ;;
    esac
    if [[ $status != 0 ]]; then
      echo "FAIL: $tool on $name exited with status $status" >&2
      failed=1
      return
    fi
    read -r seconds kib < "$result"
    if [[ -z $best ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$seconds
    fi
    ((kib > peak)) && peak=$kib
  done
  rm -f "$result"
  SECONDS_OF[$tool $size]=$best
  RSS_OF[$tool $size]=$peak
}

tools=(destain sed perl)
[[ $HAVE_ANSI2TXT == 1 ]] && tools+=(ansi2txt)

for size in $SIZES; do
  for tool in "${tools[@]}"; do
    echo "timing $tool on LIST${size^^} ($RUNS runs)" >&2
    run_tool "$tool" "$size"
  done
done

# --- correctness -----------------------------------------------------------------------------
# destain drops every ESC up to and including the next "m" across line ends and stops at the
# final Ctrl-Z; the reference is the same substitution over the whole file, Ctrl-Z removed.
declare -A SAME_OF
for size in $SIZES; do
  listing=$OUT/LIST${size^^}
  perl -0777 -pe 's/\e[^m]*m//gs; s/\x1a\z//' < "$listing" > "$listing.ref"
  copy=$OUT/list${size,,}.\$\$\$
  if [[ -f $copy ]] && cmp -s "$listing.ref" "$copy"; then
    SAME_OF[$size]=yes
  else
    SAME_OF[$size]=NO
    failed=1
  fi
done

# --- report ----------------------------------------------------------------------------------
echo
echo "destain $(git -C "$ROOT" rev-parse --short HEAD 2> /dev/null || echo '?') (working tree)," \
  "$(nproc) CPUs, best of $RUNS runs"
printf '%-9s %6s %10s %9s %12s %13s\n' tool size seconds MiB/s "x ansi2txt" "peak RSS MiB"
for size in $SIZES; do
  mib=$(awk -v b="$(bytes_of "$size")" 'BEGIN { print b / 1048576 }')
  for tool in "${tools[@]}"; do
    s=${SECONDS_OF[$tool $size]:-}
    if [[ -z $s ]]; then
      printf '%-9s %6s %10s\n' "$tool" "$size" failed
      continue
    fi
    a=${SECONDS_OF[ansi2txt $size]:-}
    awk -v t="$tool" -v z="$size" -v s="$s" -v m="$mib" -v a="$a" -v k="${RSS_OF[$tool $size]}" 'BEGIN {
      ratio = (a == "" || a == 0) ? "-" : sprintf("%.2f", s / a)
      printf "%-9s %6s %10.3f %9.1f %12s %13.2f\n", t, z, s, (s > 0 ? m / s : 0), ratio, k / 1024
    }'
  done
done

echo
missed=0
verdict() { # verdict OK? TEXT
  if [[ $1 == 1 ]]; then echo "  met    $2"; else echo "  MISSED $2"; missed=1; fi
}
echo "checks and targets:"
for size in $SIZES; do
  [[ ${SAME_OF[$size]} == yes ]] && ok=1 || ok=0
  if [[ $ok == 1 ]]; then echo "  ok     list${size,,}.\$\$\$ equals the perl reference"; else
    echo "  FAILED list${size,,}.\$\$\$ differs from the perl reference ($OUT/LIST${size^^}.ref)"
  fi
done
for size in $SIZES; do
  d=${SECONDS_OF[destain $size]:-} a=${SECONDS_OF[ansi2txt $size]:-} k=${RSS_OF[destain $size]:-}
  [[ -n $d ]] || continue
  if [[ -n $a ]]; then
    ok=$(awk -v d="$d" -v a="$a" -v r="$TIME_RATIO_TARGET" 'BEGIN { print (d <= r * a) ? 1 : 0 }')
    verdict "$ok" "$(printf 'time at %s: destain %.3f s <= %s x ansi2txt %.3f s' "$size" "$d" \
      "$TIME_RATIO_TARGET" "$a")"
  fi
  verdict $((k < RSS_CEILING_KIB)) "$(printf 'peak RSS at %s: %.2f MiB < %d MiB' "$size" \
    "$(awk -v k="$k" 'BEGIN { print k / 1024 }')" $((RSS_CEILING_KIB / 1024)))"
done
read -ra size_list <<< "$SIZES"
first=${size_list[0]} last=${size_list[-1]}
if ((${#size_list[@]} >= 2)) && [[ -n ${RSS_OF[destain $first]:-} && -n ${RSS_OF[destain $last]:-} ]]; then
  small=${RSS_OF[destain $first]} large=${RSS_OF[destain $last]}
  diff=$((large > small ? large - small : small - large))
  verdict $((diff <= RSS_SAME_TOLERANCE_KIB)) \
    "peak RSS the same at $first and $last: $small KiB vs $large KiB (within $RSS_SAME_TOLERANCE_KIB KiB)"
fi

((failed)) && exit 1
((missed)) && exit 2
exit 0
