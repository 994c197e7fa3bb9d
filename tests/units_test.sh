#!/usr/bin/env bash
# The example systemd units (examples/systemd, examples/fleet) pass
# systemd-analyze verify, and the fleet's pull script is valid shell.
# Usage: units_test.sh SOURCE-FOLDER TARNWELL
set -euo pipefail
source=$1
tarnwell=$2
command -v systemd-analyze >/dev/null || { echo "SKIPPED: systemd-analyze (systemd) is needed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# verify reads a unit's folder for its other units: each set is copied
# apart, the man pages they name need not be installed, and a unit that
# runs the program itself runs the one built. A key it does not know is
# only warned of: any word of it fails the test.
for set in systemd fleet; do
  mkdir "$dir/$set"
  cp "$source/examples/$set"/*.service "$source/examples/$set"/*.timer "$dir/$set/"
  sed -i "s|^\(Exec[A-Za-z]*=\)/usr/bin/tarnwell |\1$tarnwell |" "$dir/$set"/*.service
  told=$(cd "$dir/$set" && systemd-analyze verify --man=no ./*.service ./*.timer 2>&1) ||
    { echo "$told"; exit 1; }
  [ -z "$told" ] || { echo "examples/$set: $told"; exit 1; }
done
sh -n "$source/examples/fleet/fleet-pull.sh"
echo "the units of examples/systemd and examples/fleet verify"
