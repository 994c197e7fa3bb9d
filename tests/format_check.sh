#!/usr/bin/env bash
# Checks that every C++ file of the tree follows .clang-format, and that the
# check itself catches a file that does not.
#   tests/format_check.sh ROOT
# Layouts differ between clang-format's major versions, so the check runs
# only with the version the files were laid out with (Debian 12's); without
# it the check is skipped (exit 77), unless TARNWELL_REQUIRE_FORMAT=1.
set -euo pipefail
root=${1:?usage: format_check.sh ROOT}
version=14
tool=""
for candidate in clang-format-$version clang-format; do
  if command -v "$candidate" >/dev/null &&
    "$candidate" --version | grep -q "version $version\."; then
    tool=$candidate
    break
  fi
done
if [ -z "$tool" ]; then
  echo "SKIPPED: clang-format $version is needed"
  [ "${TARNWELL_REQUIRE_FORMAT:-0}" = 1 ] && exit 1
  exit 77
fi
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' | grep -v '^./build')
[ "${#files[@]}" -gt 0 ] || { echo "no C++ files found under $root" >&2; exit 1; }
if ! "$tool" --dry-run --Werror "${files[@]}"; then
  echo "format_check: run: $tool -i <the files above>" >&2
  exit 1
fi
# The check must see a file laid out otherwise.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp .clang-format "$scratch/"
printf 'int  main( ){return 0;}\n' >"$scratch/bad.cpp"
if (cd "$scratch" && "$tool" --dry-run --Werror bad.cpp 2>/dev/null); then
  echo "format_check: a badly laid out file was not caught" >&2
  exit 1
fi
echo "${#files[@]} files follow .clang-format"
