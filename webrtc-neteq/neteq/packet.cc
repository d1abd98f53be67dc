/**
 * @file packet.cc  Packet order
 */
#include "neteq/packet.h"

namespace orkiv::neteq
{

// Orders two packets by unsigned differences, so timestamp 0xFFFFFFF0 comes before 0x10: the
// difference wraps to 0x20, below the half-range limit.
bool Packet::Before(const Packet &a, const Packet &b)
{
	if (a.timestamp != b.timestamp)
		return static_cast<uint32_t>(b.timestamp - a.timestamp) <
		       0x7fffffffu;
	if (a.sequence_number != b.sequence_number)
		return static_cast<uint16_t>(b.sequence_number -
					     a.sequence_number) < 0x7fff;
	return a.priority < b.priority;
}

} // namespace orkiv::neteq
