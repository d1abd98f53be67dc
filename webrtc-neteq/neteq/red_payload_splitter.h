/**
 * @file red_payload_splitter.h  Splitting of redundant-audio payloads
 *
 * A redundant-audio payload (RFC 2198) carries block headers followed by
 * the blocks: older redundant copies first, the primary block last. Each
 * block becomes a packet of its own; the primary gets RED level 0.
 */
#pragma once

#include "neteq/packet.h"

namespace orkiv::neteq
{

class DecoderDatabase;

class RedPayloadSplitter
{
      public:
	/** At most this many non-empty blocks per payload. */
	static constexpr size_t kMaxRedBlocks = 32;

	RedPayloadSplitter() = default;
	virtual ~RedPayloadSplitter() = default;
	RedPayloadSplitter(const RedPayloadSplitter &) = delete;
	RedPayloadSplitter &operator=(const RedPayloadSplitter &) = delete;

	/**
	 * Replaces every packet of @p packet_list (each a redundant-audio
	 * packet) by its blocks, newest first. Returns false when a payload
	 * is malformed: its headers run out of bytes (that packet and the
	 * following ones stay unsplit), it has too many blocks or blocks
	 * that overrun it (its blocks are dropped, the valid ones before an
	 * overrun kept).
	 */
	virtual bool SplitRedPackets(PacketList *packet_list);

	/**
	 * Removes redundant-audio packets left in the list and every packet
	 * whose payload type differs from the first audio packet's; telephone
	 * events and comfort noise stay.
	 */
	virtual void PruneRedPayloads(PacketList *packet_list,
				      const DecoderDatabase &decoder_database);
};

} // namespace orkiv::neteq
