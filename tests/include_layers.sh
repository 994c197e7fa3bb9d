#!/usr/bin/env bash
# Checks that no include of the product's code runs upward through its
# layers (README.md, Layout), and that the check itself catches one.
#   tests/include_layers.sh ROOT          checks the tree at ROOT
#   tests/include_layers.sh --self-test ROOT
#                                         also checks that the README names
#                                         every folder of app/, and plants
#                                         upward includes in a copy of the
#                                         tree and fails unless each is
#                                         reported
set -euo pipefail

# The layers from the bottom, each a list of path prefixes; a file belongs
# to the layer of its longest matching prefix. The API's headers (those
# of containers/, values/ and host/ but host/internal/, and
# plugin/PluginTemplate.h) include nothing outside the API: they are
# installed without it. A file may include files of its own layer and of
# the layers below; tests/, bench/ and fuzz/ are not part of the product
# and may include anything.
layers=(
  "containers/ host/Export.h host/AbiSignature.h"
  "host/String host/Serialize host/internal/TextArena host/internal/SeesEveryBlock host/HostError host/LittleEndian host/Filter host/internal/ProgramApi.h containers/TableStream.h"
  "values/"
  "host/"
  "plugin/"
  "app/common/"
  "app/files/"
  "app/state/"
  "app/input/"
  "app/crawlers/"
  "app/parse/"
  "app/tally/"
  "app/output/"
  "app/run/"
  "app/cli/"
)
# The plug-in and the program stand side by side on the host layer: the
# program loads a plug-in through the dynamic loader and never includes one.
siblings="plugin/ app/"
# The folders of the product's code.
sources="containers host values plugin app"

# Sets `layer` to the layer of `path` (its index), or -1 when no prefix
# matches.
layer_of() {
  local path=$1 best_length=0 i prefix
  layer=-1
  for i in "${!layers[@]}"; do
    for prefix in ${layers[$i]}; do
      if [[ $path == "$prefix"* ]] && [ ${#prefix} -gt $best_length ]; then
        layer=$i
        best_length=${#prefix}
      fi
    done
  done
}

# The folders of `sources` that the tree at $1 has.
present() {
  local folder
  for folder in $sources; do [ ! -d "$1/$folder" ] || echo "$folder"; done
}

# Whether `path` is one of the API's headers, installed for plug-ins.
is_api() {
  case $1 in
    host/internal/*) return 1 ;;
    containers/*.h | values/*.h | host/*.h | plugin/PluginTemplate.h) return 0 ;;
  esac
  return 1
}

is_sibling() { [[ " $siblings " == *" ${1%%/*}/ "* ]]; }

check() {
  local root=$1 bad=0 file line target from to layer
  while IFS= read -r file; do
    layer_of "$file"
    from=$layer
    if [ "$from" -lt 0 ]; then
      echo "$file is in no layer; add its folder to tests/include_layers.sh and to README.md" >&2
      bad=1
      continue
    fi
    while IFS= read -r line; do
      target=${line#\#include \"}
      target=${target%%\"*}
      [[ $target == */* ]] || continue  # generated files beside the build (HelpOptions.inc)
      layer_of "$target"
      to=$layer
      if is_api "$file" && ! is_api "$target"; then
        echo "$file includes $target: the API's headers include only the API" >&2
        bad=1
      elif [ "$to" -lt 0 ]; then
        echo "$file includes $target, which is in no layer of the product" >&2
        bad=1
      elif [ "$to" -gt "$from" ]; then
        echo "$file includes $target, a layer above its own" >&2
        bad=1
      elif is_sibling "$file" && is_sibling "$target" && [ "${file%%/*}" != "${target%%/*}" ]; then
        echo "$file includes $target: the plug-in and the program never include each other" >&2
        bad=1
      fi
    done < <(grep -h '^#include "' "$root/$file" || true)
  done < <(cd "$root" && find $(present "$root") -name '*.h' -o -name '*.cpp' | sort)
  return $bad
}

# Plants one include in a copy of the tree and expects the check to fail.
expect_caught() {
  local root=$1 file=$2 include=$3 copy
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' RETURN
  (cd "$root" && cp -r --parents $(present "$root") "$copy"/)
  echo "#include \"$include\"" >>"$copy/$file"
  if check "$copy" 2>/dev/null; then
    echo "the check missed an upward include: $file including $include" >&2
    return 1
  fi
}

# Every folder of the program has its line in the README's Layout table.
check_readme() {
  local root=$1 bad=0 folder
  for folder in "$root"/app/*/; do
    folder=app/$(basename "$folder")/
    grep -q "^| \`$folder\` |" "$root/README.md" || { echo "README.md's Layout table has no line for $folder" >&2; bad=1; }
  done
  return $bad
}

if [ "${1:-}" = "--self-test" ]; then
  root=$2
  check "$root"
  check_readme "$root"
  expect_caught "$root" containers/Table.h host/String.h
  expect_caught "$root" host/String.h values/CSString.h
  expect_caught "$root" host/String.cpp host/Plugin.h
  expect_caught "$root" host/Plugin.h host/internal/PluginRegistry.h
  expect_caught "$root" plugin/PluginTemplate.h plugin/VersionedState.h
  expect_caught "$root" app/input/LogInput.h app/run/RunOptions.h
  expect_caught "$root" app/output/ReportPage.h app/cli/Help.h
  expect_caught "$root" app/tally/InstanceSet.cpp plugin/Tarnwell.h
  expect_caught "$root" app/tally/InstanceStates.cpp app/output/TableReports.h
  expect_caught "$root" app/state/VhostList.cpp app/tally/InstanceSet.h
  expect_caught "$root" host/RowSource.h plugin/TallyPagePlugin.h
  expect_caught "$root" plugin/Tarnwell.cpp app/state/StateFile.h
  expect_caught "$root" app/state/StateFile.h tests/TempDir.h
  echo "no include runs upward, planted ones are caught, and the README names every folder of app/"
else
  check "${1:-.}"
  echo "no include runs upward"
fi
