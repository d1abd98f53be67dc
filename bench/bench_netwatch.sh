#!/bin/sh
# One network-watcher tick with 20 interfaces: ten veth pairs, each end with
# an IPv4 and a global IPv6 address, in a private network namespace (root).
set -e
bin="${1:-build/bin/bench_netwatch}"
exec unshare -n sh -c '
ip link set lo up
for i in 0 1 2 3 4 5 6 7 8 9; do
	ip link add a$i type veth peer name b$i
	ip link set a$i up; ip link set b$i up
	ip addr add 192.0.2.$((i * 2 + 1))/24 dev a$i
	ip addr add 198.51.100.$((i * 2 + 1))/24 dev b$i
	ip -6 addr add 2001:db8:$i::1/64 dev a$i nodad
	ip -6 addr add 2001:db8:$i::2/64 dev b$i nodad
done
exec "$0"' "$bin"
