/**
 * @file red_payload_splitter.cc  Splitting of redundant-audio payloads
 */
#include "neteq/red_payload_splitter.h"

#include "neteq/decoder_database.h"

#include <optional>
#include <vector>

namespace orkiv::neteq
{

namespace
{

struct RedHeader {
	uint8_t payload_type;
	uint32_t timestamp;
	size_t payload_length;
};

enum class HeaderParse { kOk, kTruncated, kMalformed };

/*
 * Reads the block headers of one payload. The last header (F bit clear)
 * gives the rest of the payload to the primary block; a length that the
 * earlier headers have already used up makes the payload malformed
 * instead of a huge unsigned length.
 */
HeaderParse ParseHeaders(const Packet &red, std::vector<RedHeader> &headers,
			 size_t &header_bytes)
{
	size_t sum_length = 0;
	const uint8_t *p = red.payload.data();
	size_t left = red.payload.size();
	header_bytes = 0;
	while (true) {
		if (left == 0)
			return HeaderParse::kTruncated;
		bool last = (p[0] & 0x80) == 0;
		RedHeader h;
		h.payload_type = p[0] & 0x7F;
		if (last) {
			h.timestamp = red.timestamp;
			header_bytes += 1;
			sum_length += 1; /* this header */
			if (sum_length > red.payload.size())
				return HeaderParse::kMalformed;
			h.payload_length = red.payload.size() - sum_length;
			if (h.payload_length > 0)
				headers.push_back(h);
			return HeaderParse::kOk;
		}
		if (left < 4)
			return HeaderParse::kTruncated;
		uint32_t offset =
		    (static_cast<uint32_t>(p[1]) << 6) | (p[2] >> 2);
		h.timestamp = red.timestamp - offset;
		h.payload_length =
		    (static_cast<size_t>(p[2] & 0x03) << 8) | p[3];
		sum_length += h.payload_length + 4;
		if (h.payload_length > 0)
			headers.push_back(h);
		p += 4;
		left -= 4;
		header_bytes += 4;
	}
}

} // namespace

bool RedPayloadSplitter::SplitRedPackets(PacketList *packet_list)
{
	bool ret = true;
	auto it = packet_list->begin();
	while (it != packet_list->end()) {
		const Packet &red = *it;
		std::vector<RedHeader> headers;
		size_t header_bytes = 0;
		HeaderParse parsed = ParseHeaders(red, headers, header_bytes);
		if (parsed == HeaderParse::kTruncated)
			return false;

		PacketList blocks;
		if (parsed == HeaderParse::kMalformed ||
		    headers.size() > kMaxRedBlocks) {
			/* Nothing of this packet is used. */
			ret = false;
		} else {
			/* The block data follows the last header. */
			const uint8_t *data = red.payload.data() + header_bytes;
			size_t available = red.payload.size() - header_bytes;
			size_t consumed = 0;
			for (size_t i = 0; i < headers.size(); i++) {
				const RedHeader &h = headers[i];
				if (h.payload_length > available - consumed) {
					ret = false;
					break;
				}
				Packet block;
				block.timestamp = h.timestamp;
				block.payload_type = h.payload_type;
				block.sequence_number = red.sequence_number;
				block.priority.red_level =
				    static_cast<int>(headers.size() - (i + 1));
				block.priority.codec_level = 0;
				block.payload.assign(data + consumed,
						     data + consumed +
							 h.payload_length);
				consumed += h.payload_length;
				blocks.push_front(std::move(block));
			}
		}
		packet_list->splice(it, blocks);
		it = packet_list->erase(it);
	}
	return ret;
}

void RedPayloadSplitter::PruneRedPayloads(
    PacketList *packet_list, const DecoderDatabase &decoder_database)
{
	std::optional<uint8_t> main_payload_type;
	auto it = packet_list->begin();
	while (it != packet_list->end()) {
		uint8_t type = it->payload_type;
		if (decoder_database.IsRedType(type)) {
			it = packet_list->erase(it);
			continue;
		}
		if (!decoder_database.IsTelephoneEventType(type) &&
		    !decoder_database.IsComfortNoiseType(type)) {
			if (!main_payload_type)
				main_payload_type = type;
			else if (type != *main_payload_type) {
				it = packet_list->erase(it);
				continue;
			}
		}
		++it;
	}
}

} // namespace orkiv::neteq
