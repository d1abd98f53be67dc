#!/usr/bin/env bash
# Prints the Opus 1.5.2 prefix to build against, building it first when the
# cache has none. Prints nothing (and says why in one line) when the build
# falls back to the system's libopus-dev.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${ORKIV_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orkiv-deps}
mkdir -p "$cache"
log="$cache/opus-build.log"
if prefix=$("$here/build-opus.sh" "$cache" 2>"$log" | tail -n 1) && [ -n "$prefix" ]; then
	echo "$prefix"
else
	echo "Opus 1.5.2 could not be built from Debian's trixie source (see $log); using libopus-dev 1.3.1 without DRED or deep PLC." >&2
fi
