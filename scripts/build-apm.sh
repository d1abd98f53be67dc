#!/usr/bin/env bash
# Builds webrtc-audio-processing 1.x (AEC3, AGC2, noise suppression) from
# Debian's trixie source package into a cache prefix keyed by version: a
# static library built with meson against Debian 12's abseil (libabsl-dev),
# using a private apt configuration (the machine's own apt sources are never
# changed).
#
# Usage: build-apm.sh PREFIX_ROOT
# Prints the prefix on the last line of stdout on success; exits non-zero
# when the source cannot be fetched or built (the caller falls back to the
# system's webrtc-audio-processing 0.3).
set -euo pipefail

APM_VERSION=1.3
root=${1:?usage: build-apm.sh PREFIX_ROOT}
prefix="$root/webrtc-apm-$APM_VERSION"
stamp="$prefix/.built"
pc=webrtc-audio-processing-1

if [ -f "$stamp" ] && [ -n "$(find "$prefix" -name "$pc.pc" -print -quit)" ]; then
	echo "$prefix"
	exit 0
fi

for tool in meson ninja pkg-config dpkg-source; do
	command -v "$tool" >/dev/null 2>&1 || { echo "build-apm: $tool is not installed" >&2; exit 1; }
done
pkg-config --exists absl_base || { echo "build-apm: abseil (libabsl-dev) is not installed" >&2; exit 1; }

. "$(dirname "$0")/trixie-source.sh"
work="$root/webrtc-apm-work"
trap 'cd / && rm -rf "$work"' EXIT
version=$(trixie_source "$work" webrtc-audio-processing apm-src)
case "$version" in
	1.*) ;;
	*) echo "build-apm: trixie has webrtc-audio-processing $version, not 1.x" >&2; exit 1 ;;
esac
echo "build-apm: webrtc-audio-processing $version" >&2

cd "$work/src/apm-src"
# Debian's own patches are applied by dpkg-source; the subprojects' wraps
# (abseil from the network) are never used: abseil comes from the system.
if command -v ccache >/dev/null 2>&1; then
	export CC="ccache ${CC:-cc}" CXX="ccache ${CXX:-c++}"
fi
rm -rf "$prefix"
meson setup build --prefix="$prefix" --libdir=lib --buildtype=release \
	--default-library=static -Db_staticpic=true \
	--wrap-mode=nodownload >&2
ninja -C build -j"$(nproc)" >&2
meson install -C build >&2
find "$prefix" -name "$pc.pc" | grep -q . || { echo "build-apm: no $pc.pc installed" >&2; exit 1; }
echo "$version" > "$prefix/.debian-version"
touch "$stamp"
echo "$prefix"
