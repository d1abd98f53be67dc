#!/usr/bin/env bash
# Builds Opus 1.5.2 with DRED, deep PLC and OSCE from Debian's trixie source
# package into a cache prefix keyed by version, using a private apt
# configuration (the machine's own apt sources are never changed).
#
# Usage: build-opus.sh PREFIX_ROOT
# Prints the prefix on the last line of stdout on success; exits non-zero
# when the source cannot be fetched or built (the caller falls back to the
# system's libopus-dev).
set -euo pipefail

OPUS_VERSION=1.5.2
# Built as Debian builds its libopus (floating point, run-time choice of the
# SSE/AVX2 code for the processor at hand, the upstream hardening) but at
# -O3 instead of -O2: the same output bit for bit, about 4 % less processor
# time per call frame (bench/bench_opus.cpp), and the codec is three
# quarters of what a call costs. The level is part of the cache key, so a
# cache built otherwise is left alone and this one built beside it.
OPUS_CFLAGS="-O3 -g"
OPUS_TAG=o3
root=${1:?usage: build-opus.sh PREFIX_ROOT}
prefix="$root/opus-$OPUS_VERSION-$OPUS_TAG"
stamp="$prefix/.built"

if [ -f "$stamp" ] && [ -f "$prefix/lib/pkgconfig/opus.pc" ]; then
	echo "$prefix"
	exit 0
fi

. "$(dirname "$0")/trixie-source.sh"
work="$root/opus-work"
version=$(trixie_source "$work" opus opus-src)
case "$version" in
	"$OPUS_VERSION"*) ;;
	*) echo "build-opus: trixie has opus $version, not $OPUS_VERSION" >&2; exit 1 ;;
esac

cd "$work/src/opus-src"
if [ ! -x configure ]; then
	autoreconf -fi >&2
fi
export CC="${CC:-cc}"
if command -v ccache >/dev/null 2>&1; then CC="ccache $CC"; fi
CFLAGS="$OPUS_CFLAGS" ./configure --prefix="$prefix" --enable-static --disable-shared --with-pic \
	--enable-dred --enable-deep-plc --enable-osce \
	--disable-doc --disable-extra-programs >&2
make -j"$(nproc)" >&2
make install >&2
touch "$stamp"
cd /
rm -rf "$work"
echo "$prefix"
