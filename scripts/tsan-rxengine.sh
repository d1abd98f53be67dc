#!/bin/bash
# ThreadSanitizer run of the receive engine as a call drives it: RTP in,
# 10 ms pulls on the player thread, statistics reads on the core thread
# (tests/core/neteq/rxengine_test.cpp). The receiver, the engine, its glue and the
# jitter buffer are built with -fsanitize=thread; the rest of the media
# library comes from the normal build (make build first).
#   scripts/tsan-rxengine.sh [build folder]
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
out=$build/tsan-rxengine
mkdir -p "$out"
opus=$(sed -n 's/^ORKIV_OPUS_PREFIX:PATH=//p' "$build/CMakeCache.txt")
flags="-DHAVE_INET6 -DHAVE_INTTYPES_H -DHAVE_STDBOOL_H -DRELEASE -DUSE_OPENSSL -DUSE_TLS
  -I core/include -I core/src -I sipmedia -I webrtc-neteq -isystem /usr/include/re
  -isystem /usr/include/rem -std=c++20 -O1 -g -fwrapv -fsanitize=thread"
if [ -n "$opus" ]; then
	flags="$flags -DORKIV_HAVE_DRED=1 -isystem $opus/include/opus"
	libopus=$opus/lib/libopus.a
else
	libopus=-lopus
fi
srcs="$(find webrtc-neteq/base webrtc-neteq/spl webrtc-neteq/neteq -name '*.cc')
  $(ls core/src/neteq/*.cpp) sipmedia/audio/aurecv.cpp tests/core/neteq/rxengine_test.cpp"
objs=""
for s in $srcs; do
	o=$out/$(echo "$s" | tr / _).o
	objs="$objs $o"
	[ "$o" -nt "$s" ] || echo "$s $o"
done | xargs -r -P "$(nproc)" -n 2 sh -c "g++ $(echo $flags) -c \$0 -o \$1"
objs=$(for s in $srcs; do echo "$out/$(echo "$s" | tr / _).o"; done)
g++ -fsanitize=thread $objs -o "$out/rxengine_tsan" "$build/lib/liborkiv_sipmedia.a" \
	-lgtest -lgtest_main -Wl,-Bstatic -lre -lrem -Wl,-Bdynamic "$libopus" \
	-lpulse -lssl -lcrypto -lz -lresolv -lm -lpthread
TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$out/rxengine_tsan"
