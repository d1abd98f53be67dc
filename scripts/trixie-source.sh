# Sourced by the build-*.sh scripts: fetches one source package of Debian's
# trixie release through a private apt configuration whose deb-src line
# reuses the mirror of the machine's own apt sources (which are never
# changed; no root needed).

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

# trixie_source WORK PACKAGE DEST: downloads PACKAGE's trixie source below
# WORK and unpacks it into WORK/src/DEST. Prints the Debian version unpacked
# (the caller checks it); fails (after a line on stderr) when the mirror has
# no such source.
trixie_source() {
	local work=$1 pkg=$2 dest=$3 uri dsc
	uri=$(mirror_uri | head -n 1)
	if [ -z "$uri" ]; then
		echo "$pkg: no Debian mirror found in the apt sources" >&2
		return 1
	fi
	rm -rf "$work"
	mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/etc/sources.list.d" "$work/src"
	local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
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
	(
		export APT_CONFIG="$work/apt.conf"
		apt-get -qq update >&2 || exit 1
		cd "$work/src" || exit 1
		apt-get -qq source --download-only "$pkg" >&2 || exit 1
	) || { echo "$pkg: trixie source not fetched from $uri" >&2; return 1; }
	dsc=$(ls "$work/src/${pkg}_"*.dsc 2>/dev/null | head -n 1)
	if [ -z "$dsc" ]; then
		echo "$pkg: trixie has no source of it" >&2
		return 1
	fi
	dpkg-source --no-check -x "$dsc" "$work/src/$dest" >&2 || return 1
	sed -n 's/^Version: //p' "$dsc"
}
