#!/usr/bin/env bash
# Installs the Debian packages the build needs beyond g++, CMake,
# GoogleTest and zlib, when they are missing: mimalloc, the program's
# memory allocator, simdjson, which reads JSON log lines, and PCRE2, libyaml
# and uap-core's rules, which tell crawlers by their user agents, and ISA-L,
# which inflates gzip logs. report.sh
# and test.sh run it first; .ci/setup runs it with the packages CI needs
# as extra arguments. As root it installs with
# apt-get, as another user with sudo; where neither can, it says what to
# run.
set -euo pipefail
packages=(libmimalloc-dev libsimdjson-dev libpcre2-dev libyaml-dev uap-core libisal-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo="sudo -n"
  else
    echo "deps.sh: the build needs ${missing[*]}; install it with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
echo "deps.sh: installing ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
