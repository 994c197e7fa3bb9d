# Sourced by the benchmark scripts: their options and build, and
# interleaved pairs of commands, timed with tarnwell-measure ($bin), as
# ratios. Not a script of its own.

# Reads the scripts' options (--runs N, --lines N, --work DIR) into runs,
# lines and work, builds the release build with the benchmarks, and sets
# bin and log, the generated Combined log they share (made again when the
# generator changed). `$1` is the script's name, for its usage line.
bench_setup() {
  local name=$1
  shift
  runs=5
  lines=2000000
  work=build-bench/compare
  while [ $# -gt 0 ]; do
    case "$1" in
      --runs) runs=$2; shift 2 ;;
      --lines) lines=$2; shift 2 ;;
      --work) work=$2; shift 2 ;;
      *) echo "usage: bench/$name [--runs N] [--lines N] [--work DIR]" >&2; exit 2 ;;
    esac
  done
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNWELL_TESTS=OFF -DTARNWELL_BENCH=ON >/dev/null
  cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  bin=build-bench/bin
  mkdir -p "$work"
  log=$work/formats-$lines.log
  [ -s "$log" ] && [ "$log" -nt "$bin/tarnwell-loggen" ] || "$bin/tarnwell-loggen" --lines "$lines" >"$log"
}

seconds() {  # COMMAND...: the wall time of one run
  "$bin/tarnwell-measure" 1 /dev/null -- "$@" | awk '{ print $1 }'
}

# Interleaved rounds of A and B: prints "min median" of B/A.
pairs() {  # ROUNDS "A..." -- "B..."
  local rounds=$1 a=() b=() ratios=() ta tb
  shift
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  for _ in $(seq "$rounds"); do
    ta=$(seconds "${a[@]}")
    tb=$(seconds "${b[@]}")
    ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f", b / a }')")
  done
  printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f %.2f\n", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
