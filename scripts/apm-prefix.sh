#!/usr/bin/env bash
# Prints the webrtc-audio-processing 1.x prefix to build against, building it
# first when the cache has none. Prints nothing (and says why in one line)
# when the build falls back to the system's webrtc-audio-processing 0.3.
# ORKIV_APM=legacy skips the build and takes 0.3.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${ORKIV_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orkiv-deps}
mkdir -p "$cache"
log="$cache/webrtc-apm-build.log"
if [ "${ORKIV_APM:-}" = legacy ]; then
	echo "ORKIV_APM=legacy" > "$log"
	prefix=""
else
	start=$(date +%s)
	prefix=$("$here/build-apm.sh" "$cache" 2>"$log" | tail -n 1)
	echo "build-apm: took $(( $(date +%s) - start )) s" >>"$log"
fi
if [ -n "$prefix" ] && [ -d "$prefix" ]; then
	echo "$prefix"
else
	echo "webrtc-audio-processing 1.x could not be built from Debian's trixie source (see $log); using 0.3 with the legacy echo canceller and AGC1." >&2
fi
