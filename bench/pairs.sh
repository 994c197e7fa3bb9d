# Sourced by the benchmark scripts: interleaved pairs of commands, timed
# with tarnwell-measure ($bin), as ratios. Not a script of its own.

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
