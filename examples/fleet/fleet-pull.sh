#!/bin/sh
# Pulls each server's state and merges them (tarnwell-central.service).
# Usage: fleet-pull.sh HOSTS-FILE FOLDER
# HOSTS-FILE names a server a line; each server's state is kept in
# FOLDER/states/SERVER.state, replaced only by a whole copy (rsync writes a
# temporary file and renames it). A server that cannot be reached is
# named, and the merge goes on with its last copy.
set -u
hosts=$1
folder=$2
mkdir -p -m 0700 "$folder/states"
while read -r server; do
  case $server in '' | '#'*) continue ;; esac
  rsync -t -e "ssh -i $folder/.ssh/id_ed25519 -o BatchMode=yes" \
    "tarnwell-pull@$server:state" "$folder/states/$server.state" ||
    echo "tarnwell fleet: $server could not be pulled; its last state is merged" >&2
done < "$hosts"
exec /usr/bin/tarnwell -q --merge --skip-damaged --by-server \
  --state "$folder/merged.state" \
  --output /var/www/html/reports/fleet.html \
  --json /var/www/html/reports/fleet.json \
  "$folder"/states/*.state
