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
# left alone. To move one more header, add its line to the table below.
set -euo pipefail
cd "$(git rev-parse --show-toplevel)"

# Old path, new path; one header a line.
moves=$(
  cat <<'EOF'
containers/Object.h               include/tarnwell/containers/Object.h
containers/Element.h              include/tarnwell/containers/Element.h
containers/DataPair.h             include/tarnwell/containers/DataPair.h
containers/LLLink.h               include/tarnwell/containers/LLLink.h
containers/LinkedList.h           include/tarnwell/containers/LinkedList.h
containers/KeyPrefetch.h          include/tarnwell/containers/KeyPrefetch.h
containers/ChainedHashTable.h     include/tarnwell/containers/ChainedHashTable.h
containers/Table.h                include/tarnwell/containers/Table.h
containers/TableIterator.h        include/tarnwell/containers/TableIterator.h
containers/TableStream.h          include/tarnwell/TableStream.h
host/String.h                     include/tarnwell/String.h
host/Serialize.h                  include/tarnwell/Serialize.h
host/LittleEndian.h               include/tarnwell/LittleEndian.h
host/HostError.h                  include/tarnwell/HostError.h
host/Filter.h                     include/tarnwell/Filter.h
values/CSString.h                 include/tarnwell/values/CSString.h
values/MSFilename.h               include/tarnwell/values/MSFilename.h
values/FilterHandle.h             include/tarnwell/values/FilterHandle.h
host/VTExp.h                      include/tarnwell/VTExp.h
host/Plugin.h                     include/tarnwell/Plugin.h
host/PluginDesc.h                 include/tarnwell/PluginDesc.h
host/AccessFormatPlugin.h         include/tarnwell/AccessFormatPlugin.h
host/DataGraph.h                  include/tarnwell/DataGraph.h
host/Html.h                       include/tarnwell/Html.h
plugin/PluginTemplate.h           include/tarnwell/PluginTemplate.h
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
while read -r old new; do
  [ -n "$old" ] || continue
  if [ -e "$old" ]; then
    mkdir -p "$(dirname "$new")"
    git mv "$old" "$new"
    sed -i "s/\b$(guard_of "$old")/$(guard_of "$new")/g" "$new"
  elif [ ! -e "$new" ]; then
    echo "move_api_headers.sh: neither $old nor $new is in the tree" >&2
    exit 1
  fi
  rewrites+=("$old" "$new")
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
echo "move_api_headers.sh: moved $((${#rewrites[@]} / 2)) headers, rewrote $(wc -l <<<"$changed") files"
