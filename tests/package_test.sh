#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB from a release build for /usr),
# checks it with lintian (no error allowed), installs it, runs the
# installed program on the installed sample, builds the example plug-in
# against the installed API and runs it, finds the man page, and removes
# the package again. Needs root or sudo, and
# changes the machine's /usr while it runs: for CI. Extra arguments go to
# CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if dpkg-query -W -f='${Status}' tarnwell 2>/dev/null | grep -q "install ok installed"; then
  echo "package_test.sh: a tarnwell package is installed already; not replacing it" >&2
  exit 1
fi
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DTARNWELL_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr "$@" >/dev/null
cmake --build build-package -j "$jobs" >/dev/null
rm -f build-package/tarnwell_*.deb
(cd build-package && cpack -G DEB >cpack.log 2>&1) || { cat build-package/cpack.log >&2; exit 1; }
deb=$(ls build-package/tarnwell_*.deb)
dpkg-deb --field "$deb" Depends | grep -q zlib1g || { echo "package_test.sh: no dependency on zlib" >&2; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q libpcre2-8 || { echo "package_test.sh: no dependency on PCRE2" >&2; exit 1; }
[ "$(dpkg-deb --field "$deb" Recommends)" = uap-core ] ||
  { echo "package_test.sh: the package does not recommend uap-core" >&2; exit 1; }
command -v lintian >/dev/null || { echo "package_test.sh: lintian is needed (Debian: lintian)" >&2; exit 1; }
# lintian warns that it runs as root; its findings are the lines with a tag.
findings=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -E '^[EWIPX]: ' || true)
[ -z "$findings" ] || echo "package_test.sh: lintian says: $findings" >&2
if grep -q '^E: ' <<<"$findings"; then
  echo "package_test.sh: lintian finds errors in the package" >&2
  exit 1
fi
# The host library is beside the module, with no link to build against:
# plug-ins find it through the CMake package.
contents=$(dpkg-deb -c "$deb")
if grep -q 'libtarnwell-host\.so ' <<<"$contents" || ! grep -q 'lib/[^/]*/tarnwell/libtarnwell-host\.so\.1' <<<"$contents"; then
  echo "package_test.sh: the host library is not beside the module, or has an unversioned link" >&2
  exit 1
fi
# The plug-in API: its headers, without the host's internals, and the
# CMake package.
for file in usr/include/tarnwell/host/Plugin.h usr/include/tarnwell/host/AbiSignature.h usr/include/tarnwell/containers/Table.h \
  usr/include/tarnwell/values/CSString.h usr/include/tarnwell/plugin/PluginTemplate.h 'usr/lib/[^/]*/cmake/Tarnwell/TarnwellConfig.cmake'; do
  grep -q " \./$file\$" <<<"$contents" || { echo "package_test.sh: the package has no $file" >&2; exit 1; }
done
if grep -qE 'usr/include/.*(internal/|PluginRegistry|TextArena|SeesEveryBlock|ProgramApi|plugin/Tarnwell|VersionedState)' <<<"$contents"; then
  echo "package_test.sh: the package installs a header of the host's internals" >&2
  exit 1
fi
grep -q 'lib/[^/]*/tarnwell/tarnwell-referrers\.so$' <<<"$contents" ||
  { echo "package_test.sh: the package has no referrer module" >&2; exit 1; }
grep -q 'lib/[^/]*/tarnwell/tarnwell-history\.so$' <<<"$contents" ||
  { echo "package_test.sh: the package has no history module" >&2; exit 1; }
for file in usr/share/doc/tarnwell/copyright usr/share/doc/tarnwell/changelog.gz usr/share/man/man1/tarnwell.1.gz; do
  grep -q " \./$file\$" <<<"$contents" || { echo "package_test.sh: the package has no $file" >&2; exit 1; }
done

work=$(mktemp -d)
cleanup() {
  $sudo dpkg --purge tarnwell >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
$sudo dpkg -i "$deb" >/dev/null
tarnwell --version | grep -q "^tarnwell " || { echo "package_test.sh: no version from the installed program" >&2; exit 1; }
tarnwell -q --no-state -o "$work/report.html" /usr/share/doc/tarnwell/examples/access.log 2>/dev/null
grep -q "</html>" "$work/report.html" || { echo "package_test.sh: the installed program wrote no page" >&2; exit 1; }
# With both plug-ins: the referrer table comes from the installed second module.
# With both plug-ins and the crawlers dropped, by uap-core's installed rules.
tarnwell -q --no-state --referrers --crawlers drop -o "$work/both.html" /usr/share/doc/tarnwell/examples/access.log 2>/dev/null
grep -q "<caption>Referrers of broken links (4xx) (crawlers dropped)" "$work/both.html" ||
  { echo "package_test.sh: the installed program has no referrer table with --referrers --crawlers drop" >&2; exit 1; }
grep -q "<dt>Failures from crawlers</dt>" "$work/both.html" ||
  { echo "package_test.sh: the installed program shows no crawlers' failures" >&2; exit 1; }
# The installed library exports the API and the program's parts alone.
tests/exported_symbols.sh "$(ls /usr/lib/*/tarnwell/libtarnwell-host.so.1)" . >/dev/null
# The example plug-in, built out of the tree against the installed package
# (its copy in the documents), run by the installed program.
cp -r /usr/share/doc/tarnwell/examples/plugin "$work/plugin"
cmake -S "$work/plugin" -B "$work/plugin/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" \
  >"$work/plugin.log" 2>&1 && cmake --build "$work/plugin/build" >>"$work/plugin.log" 2>&1 ||
  { cat "$work/plugin.log" >&2; echo "package_test.sh: the example plug-in does not build against the package" >&2; exit 1; }
tests/example_plugin_test.sh tarnwell "$work/plugin/build/status-counts.so" >/dev/null
[ "$(man -w tarnwell)" = /usr/share/man/man1/tarnwell.1.gz ] || { echo "package_test.sh: man -w tarnwell finds $(man -w tarnwell 2>&1)" >&2; exit 1; }
$sudo dpkg --purge tarnwell >/dev/null
for path in /usr/bin/tarnwell /usr/include/tarnwell; do
  [ ! -e "$path" ] || { echo "package_test.sh: $path is still there after removal" >&2; exit 1; }
done
echo "package_test.sh: $(basename "$deb") built, installed, run and removed"
