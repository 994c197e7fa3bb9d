#!/usr/bin/env bash
# Checks that the host library exports only the plug-in API (what the
# API's headers mark TARNWELL_API) and the program's few parts beside it
# (what host/internal/ marks TARNWELL_PROGRAM_API), and that the
# check catches anything else.
#   tests/exported_symbols.sh LIBRARY ROOT
# A symbol belongs to a marked class when it is one of its members, its
# vtable or its typeinfo, and to a marked function when it is that
# function.
set -euo pipefail
library=${1:?usage: exported_symbols.sh LIBRARY ROOT}
root=${2:?usage: exported_symbols.sh LIBRARY ROOT}

# The names a macro marks in the headers under a folder, one a line, each
# with the namespaces around it ("text_arena::ClaimedBytes"); classes as
# "class NAME".
marked() {
  local macro=$1 folder=$2
  find "$root/$folder" -name '*.h' -print0 | xargs -0 awk -v macro="$macro" '
    FNR == 1 { depth = 0 }
    /^namespace [A-Za-z_]+ \{/ { space[++depth] = $2 }
    /^\}  \/\/ namespace/ { depth-- }
    function qualified(name,   i, q) {
      q = ""
      for (i = 1; i <= depth; i++) q = q space[i] "::"
      return q name
    }
    $0 ~ "^(class|struct) " macro " " {
      name = $3; sub(/[^A-Za-z0-9_].*/, "", name); print "class " qualified(name)
    }
    $0 ~ "^" macro " " {
      line = $0; sub(/\(.*/, "", line); n = split(line, words, /[ *&]+/); print qualified(words[n])
    }'
}

# The exported names of the library, demangled, each cut at its argument
# list: "String::cat", "vtable for String".
exported() { nm -D --defined-only -C "$library" | cut -d' ' -f3- | sed 's/(.*//'; }

# Prints each name of standard input that belongs to nothing marked.
# $1: the marked names, one a line.
unmarked() {
  local allowed=$1 name owner
  while IFS= read -r name; do
    owner=${name#vtable for }
    owner=${owner#typeinfo name for }
    owner=${owner#typeinfo for }
    grep -qxF "$owner" <<<"$allowed" && continue
    while [[ $owner == *::* ]]; do
      owner=${owner%::*}
      grep -qxF "class $owner" <<<"$allowed" && continue 2
    done
    grep -qxF "class $owner" <<<"$allowed" && continue
    echo "$name"
  done
}

api=$(for folder in containers values host plugin; do marked TARNWELL_API "$folder"; done)
program=$(marked TARNWELL_PROGRAM_API host/internal)
[ -n "$api" ] && [ -n "$program" ] || { echo "exported_symbols.sh: no marked names found under $root" >&2; exit 1; }
names=$(exported)
[ -n "$names" ] || { echo "exported_symbols.sh: $library exports nothing" >&2; exit 1; }

stray=$(unmarked "$api"$'\n'"$program" <<<"$names")
if [ -n "$stray" ]; then
  echo "exported_symbols.sh: $library exports what is neither the API nor the program's:" >&2
  echo "$stray" >&2
  exit 1
fi
# The check itself: a hidden internal, and a member of a class that is
# not marked, are caught.
for planted in "text_arena::detail::TakeWithoutBlocks" "typeinfo for Object" "LinkedList<String>::print"; do
  [ -n "$(unmarked "$api"$'\n'"$program" <<<"$planted")" ] ||
    { echo "exported_symbols.sh: the check takes $planted for the API" >&2; exit 1; }
done
# Every marked function is there: the marks are what the library exports.
while IFS= read -r function; do
  [[ $function == class\ * ]] && continue
  grep -qxF "$function" <<<"$names" || { echo "exported_symbols.sh: $library does not export $function" >&2; exit 1; }
done <<<"$api"$'\n'"$program"
echo "exported_symbols.sh: $(wc -l <<<"$names") symbols, all of the API but those of $(grep -c . <<<"$program") names for the program"
