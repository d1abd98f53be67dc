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
root=${1:?usage: build-opus.sh PREFIX_ROOT}
prefix="$root/opus-$OPUS_VERSION"
stamp="$prefix/.built"

if [ -f "$stamp" ] && [ -f "$prefix/lib/pkgconfig/opus.pc" ]; then
	echo "$prefix"
	exit 0
fi

# The mirror the machine already uses for Debian (deb822 or one-line form).
mirror_uri() {
	local f
	for f in /etc/apt/sources.list.d/*.sources; do
		[ -f "$f" ] || continue
		awk '
			/^[[:space:]]*$/ { if (uri != "" && deb && !sec) { print uri; exit } uri=""; deb=0; sec=0; next }
			/^URIs:/ { uri=$2 }
			/^Suites:/ { if ($0 ~ /bookworm|trixie|stable/) deb=1; if ($0 ~ /-security/) sec=1 }
			END { if (uri != "" && deb && !sec) print uri }
		' "$f"
	done
	for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
		[ -f "$f" ] || continue
		awk '$1 ~ /^deb(-src)?$/ && $0 !~ /security/ && $0 ~ /debian/ {
			for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit }
		}' "$f"
	done
}

uri=$(mirror_uri | head -n 1)
if [ -z "$uri" ]; then
	echo "build-opus: no Debian mirror found in the apt sources" >&2
	exit 1
fi

work="$root/opus-work"
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/etc/sources.list.d" "$work/src"

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$keyring] $uri trixie main" > "$work/etc/sources.list"
cat > "$work/apt.conf" <<CONF
Dir::Etc::sourcelist "$work/etc/sources.list";
Dir::Etc::sourceparts "$work/etc/sources.list.d";
Dir::State::Lists "$work/lists";
Dir::Cache "$work/cache";
Dir::State::status "/var/lib/dpkg/status";
APT::Get::List-Cleanup "false";
Acquire::Languages "none";
CONF

export APT_CONFIG="$work/apt.conf"
apt-get -qq update >&2
cd "$work/src"
# Run as the invoking user is fine; apt-get source needs no root.
apt-get -qq source --download-only "opus=$OPUS_VERSION*" >&2 || apt-get -qq source --download-only opus >&2
dsc=$(ls opus_"$OPUS_VERSION"*.dsc 2>/dev/null | head -n 1)
if [ -z "$dsc" ]; then
	echo "build-opus: trixie has no opus $OPUS_VERSION source" >&2
	exit 1
fi
dpkg-source --no-check -x "$dsc" opus-src >&2

cd opus-src
if [ ! -x configure ]; then
	autoreconf -fi >&2
fi
export CC="${CC:-cc}"
if command -v ccache >/dev/null 2>&1; then CC="ccache $CC"; fi
./configure --prefix="$prefix" --enable-static --disable-shared --with-pic \
	--enable-dred --enable-deep-plc --enable-osce \
	--disable-doc --disable-extra-programs >&2
make -j"$(nproc)" >&2
make install >&2
touch "$stamp"
cd /
rm -rf "$work"
echo "$prefix"
