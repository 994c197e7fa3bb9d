#!/usr/bin/env bash
# Moves the headers a plug-in is written against into the API folder,
# include/tarnwell/, and rewrites every reference to them in the tree: the
# #include lines of every C++ file (spelled from include/: "tarnwell/..."),
# the paths named in comments, documents and scripts, and the moved files'
# include guards (which follow the path). Run from anywhere inside a clean
# checkout; it makes no commit.
#
# It can be run again on a tree that has gained files since: it rewrites
# whatever includes the moved headers. A header moved by an earlier run is
# left alone. To move one more header, add its name to a line of the table
# below, or a line of its own.
set -euo pipefail
cd "$(git rev-parse --show-toplevel)"

# Each line: the folder the headers go to, the folder they come from,
# then the headers.
moves=$(
  cat <<'EOF'
include/tarnwell/containers containers Object.h Element.h DataPair.h LLLink.h LinkedList.h KeyPrefetch.h
include/tarnwell/containers containers ChainedHashTable.h Table.h TableIterator.h
include/tarnwell containers TableStream.h
include/tarnwell host String.h Serialize.h LittleEndian.h HostError.h Filter.h VTExp.h
include/tarnwell host Plugin.h PluginDesc.h AccessFormatPlugin.h DataGraph.h Html.h
include/tarnwell/values values CSString.h MSFilename.h FilterHandle.h
include/tarnwell plugin PluginTemplate.h
EOF
)

# TARNWELL_HOST_STRING_H_ for host/String.h; the API's drop include/.
guard_of() {
  local path=${1#include/}
  path=${path#tarnwell/}
  path=$(tr 'a-z/.' 'A-Z__' <<<"$path")
  echo "TARNWELL_${path}_"
}

rewrites=()
moved=0
# Moves one header (unless an earlier run did) and notes its rewrite.
move() {
  local old=$1 new=$2
  if [ -e "$old" ]; then
    mkdir -p "$(dirname "$new")"
    git mv "$old" "$new"
    moved=$((moved + 1))
    sed -i "s/\b$(guard_of "$old")/$(guard_of "$new")/g" "$new"
  elif [ ! -e "$new" ]; then
    echo "move_api_headers.sh: neither $old nor $new is in the tree" >&2
    exit 1
  fi
  rewrites+=("$old" "$new")
}
while read -r to from headers; do
  for header in $headers; do move "$from/$header" "$to/$header"; done
done <<<"$moves"

# One pass over every tracked text file but this one: an include line is
# spelled from include/, any other mention of the path is the new path.
# A path is matched whole: not as the tail of a longer one.
script=""
for ((i = 0; i < ${#rewrites[@]}; i += 2)); do
  old=${rewrites[i]} new=${rewrites[i + 1]}
  script+="s{#include \"\Q$old\E\"}{#include \"${new#include/}\"}g;"
  script+="s{(?<![\\w/.])\Q$old\E(?![\\w.])}{$new}g;"
done
mapfile -t files < <(git ls-files | grep -v '^tools/move_api_headers\.sh$' | while read -r f; do
  [ -f "$f" ] && grep -Iq . "$f" && echo "$f"
done)
changed=$(perl -i -ne "\$o = \$_; $script print; \$c{\$ARGV} = 1 if \$_ ne \$o;
  END { print STDERR join(\"\n\", sort keys %c), \"\n\" }" "${files[@]}" 2>&1 >/dev/null)

# The include lines sort anew under their new names.
mapfile -t cpp < <(grep -E '\.(h|cpp)$' <<<"$changed" || true)
for ((i = 1; i < ${#rewrites[@]}; i += 2)); do cpp+=("${rewrites[i]}"); done
format=clang-format-14
command -v "$format" >/dev/null || format=clang-format
"$format" -i "${cpp[@]}"
echo "move_api_headers.sh: moved $moved headers, rewrote $(grep -c . <<<"$changed" || true) files"
