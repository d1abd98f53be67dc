/**
 * @file decoders_payloads_test.cc  Decoder database, redundant-audio
 * splitting, timestamp scaling and the guarded decode
 */
#include "neteq/decoder_database.h"
#include "neteq/red_payload_splitter.h"
#include "neteq/timestamp_scaler.h"

#include "test_codec_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace orkiv::neteq
{
namespace
{

using test::TestDecoderFactory;

// factory_ is declared before db_ because members are initialised in declaration order and db_ is
// built from it. Swapping the two would pass an uninitialised pointer to the database.
class DecoderDatabaseTest : public ::testing::Test
{
      protected:
	DecoderDatabaseTest()
	    : factory_(MakeRefCounted<TestDecoderFactory>()),
	      db_(Environment::Default(), RefPtr<AudioDecoderFactory>(factory_))
	{
	}
	RefPtr<TestDecoderFactory> factory_;
	DecoderDatabase db_;
};

// RTP payload types have 7 bits, so 128 and -1 are refused. A second registration of 96 is refused
// as well and leaves the first format, 8000 Hz, in place.
TEST_F(DecoderDatabaseTest, RegistrationCodes)
{
	EXPECT_EQ(db_.RegisterFormat(128, AudioFormatSpec("test-pcm", 8000, 1)),
		  DecoderDatabase::kInvalidRtpPayloadType);
	EXPECT_EQ(db_.RegisterFormat(-1, AudioFormatSpec("test-pcm", 8000, 1)),
		  DecoderDatabase::kInvalidRtpPayloadType);
	EXPECT_EQ(db_.RegisterFormat(96, AudioFormatSpec("test-pcm", 8000, 1)),
		  DecoderDatabase::kOK);
	EXPECT_EQ(db_.RegisterFormat(96, AudioFormatSpec("test-pcm", 16000, 1)),
		  DecoderDatabase::kDecoderExists);
	EXPECT_EQ(db_.FindEntry(96)->GetFormat().clockrate_hz, 8000);
	EXPECT_EQ(db_.EntryCount(), 1);
	EXPECT_EQ(db_.RemoveType(97), DecoderDatabase::kDecoderNotFound);
	EXPECT_EQ(db_.RemoveType(96), DecoderDatabase::kOK);
	EXPECT_TRUE(db_.IsEmpty());
}

// Comfort noise, telephone events and RED are recognised by format name, whatever payload type
// number they use. The first two yield no decoder from DecoderFor, so callers must handle null.
// Questions about an unregistered type such as 55 are answered with false.
TEST_F(DecoderDatabaseTest, SubtypesIgnoreLetterCase)
{
	db_.RegisterFormat(13, AudioFormatSpec("cn", 16000, 1));
	db_.RegisterFormat(101, AudioFormatSpec("TELEPHONE-EVENT", 8000, 1));
	db_.RegisterFormat(100, AudioFormatSpec("RED", 8000, 1));
	db_.RegisterFormat(96, AudioFormatSpec("test-pcm", 8000, 1));
	EXPECT_TRUE(db_.IsComfortNoiseType(13));
	EXPECT_EQ(db_.FindEntry(13)->SampleRateHz(), 16000);
	EXPECT_TRUE(db_.IsTelephoneEventType(101));
	EXPECT_TRUE(db_.IsRedType(100));
	EXPECT_FALSE(db_.IsRedType(96));
	EXPECT_FALSE(db_.IsComfortNoiseType(55));
	EXPECT_EQ(db_.DecoderFor(13), nullptr);
	EXPECT_EQ(db_.DecoderFor(101), nullptr);
	EXPECT_NE(db_.DecoderFor(96), nullptr);
}

// Only entries whose format really changes lose their decoder. Type 96 differs in letter case
// alone, so its decoder instance survives, which the pointer comparison shows. Type 111 gains a
// parameter and is replaced and reported; 120 is added but not reported, since no earlier entry
// changed.
TEST_F(DecoderDatabaseTest, ReplaceFormatsKeepsUnchangedDecoders)
{
	db_.RegisterFormat(96, AudioFormatSpec("test-pcm", 8000, 1));
	db_.RegisterFormat(111, AudioFormatSpec("test-pcm", 48000, 2));
	AudioDecoder *kept = db_.DecoderFor(96);
	ASSERT_NE(db_.DecoderFor(111), nullptr);
	std::map<int, AudioFormatSpec> map = {
	    {96, AudioFormatSpec("TEST-PCM", 8000, 1)},
	    {111, AudioFormatSpec("test-pcm", 48000, 2, {{"stereo", "1"}})},
	    {120, AudioFormatSpec("test-pcm", 16000, 1)},
	};
	EXPECT_EQ(db_.ReplaceFormats(map), std::vector<int>{111});
	EXPECT_EQ(db_.DecoderFor(96), kept);
	EXPECT_EQ(db_.FindEntry(111)->GetFormat().parameters.at("stereo"), "1");
	EXPECT_NE(db_.FindEntry(120), nullptr);
}

// is_new tells the caller whether the active decoder changed, so repeating the current type gives
// false.
TEST_F(DecoderDatabaseTest, ActivationAndRemoval)
{
	db_.RegisterFormat(96, AudioFormatSpec("test-pcm", 8000, 1));
	db_.RegisterFormat(97, AudioFormatSpec("test-pcm", 16000, 1));
	db_.RegisterFormat(13, AudioFormatSpec("CN", 8000, 1));
	bool is_new = false;
	EXPECT_EQ(db_.ActivateDecoder(55, &is_new),
		  DecoderDatabase::kDecoderNotFound);
	EXPECT_EQ(db_.ActivateDecoder(96, &is_new), DecoderDatabase::kOK);
	EXPECT_TRUE(is_new);
	EXPECT_EQ(db_.ActivateDecoder(96, &is_new), DecoderDatabase::kOK);
	EXPECT_FALSE(is_new);
	ASSERT_NE(db_.ActiveDecoder(), nullptr);
	// Taken while the decoder of 96 is active. Activating 97 creates one decoder and destroys one,
	// so the count must come out the same.
	int live = test::TestPcmDecoder::live_count;
	/* Switching destroys the old decoder. */
	EXPECT_EQ(db_.ActivateDecoder(97, &is_new), DecoderDatabase::kOK);
	EXPECT_TRUE(is_new);
	EXPECT_EQ(db_.ActiveDecoder()->SampleRateHz(), 16000);
	EXPECT_EQ(test::TestPcmDecoder::live_count, live);
	/* Removing the active type clears it; a later activation of another
	 * type reports a new decoder. */
	db_.RemoveType(97);
	EXPECT_EQ(db_.active_decoder_type(), -1);
	EXPECT_EQ(db_.ActiveDecoder(), nullptr);
	EXPECT_EQ(db_.ActivateDecoder(96, &is_new), DecoderDatabase::kOK);
	EXPECT_TRUE(is_new);

	// There is no noise decoder until a noise type is activated. After that, repeated calls return
	// the same instance, so its state carries over between calls.
	EXPECT_EQ(db_.ActiveNoiseDecoder(), nullptr);
	EXPECT_EQ(db_.ActivateNoiseType(13), DecoderDatabase::kOK);
	SidNoiseDecoder *cng = db_.ActiveNoiseDecoder();
	ASSERT_NE(cng, nullptr);
	EXPECT_EQ(db_.ActiveNoiseDecoder(), cng);
	EXPECT_EQ(db_.ActivateNoiseType(99), DecoderDatabase::kDecoderNotFound);
}

// A single unknown payload type makes the whole list fail, even if the packets before it are
// known.
TEST_F(DecoderDatabaseTest, CheckTypesKnown)
{
	db_.RegisterFormat(96, AudioFormatSpec("test-pcm", 8000, 1));
	PacketList list;
	list.emplace_back();
	list.back().payload_type = 96;
	EXPECT_EQ(db_.CheckTypesKnown(list), DecoderDatabase::kOK);
	list.emplace_back();
	list.back().payload_type = 5;
	EXPECT_EQ(db_.CheckTypesKnown(list), DecoderDatabase::kDecoderNotFound);
}

using DecoderDatabaseDeathTest = DecoderDatabaseTest;

// Activating a noise type as the main decoder is a fatal check, not an error code. Such types go
// through ActivateNoiseType instead.
TEST_F(DecoderDatabaseDeathTest, ComfortNoiseIsNoMainDecoder)
{
	db_.RegisterFormat(13, AudioFormatSpec("CN", 8000, 1));
	bool is_new;
	EXPECT_DEATH(db_.ActivateDecoder(13, &is_new),
		     "Check failed: !info->IsComfortNoise\\(\\)");
}

// Only the name is compared without regard to case. A different channel count or parameter value
// makes two formats unequal.
TEST(AudioFormatSpec, Equality)
{
	EXPECT_EQ(AudioFormatSpec("Opus", 48000, 2),
		  AudioFormatSpec("opus", 48000, 2));
	EXPECT_NE(AudioFormatSpec("opus", 48000, 2),
		  AudioFormatSpec("opus", 48000, 1));
	EXPECT_NE(AudioFormatSpec("opus", 48000, 2, {{"a", "1"}}),
		  AudioFormatSpec("opus", 48000, 2, {{"a", "2"}}));
}

TEST(AudioDecoder, DecodeRefusesWhatDoesNotFit)
{
	test::TestPcmDecoder dec(8000, 1);
	std::vector<uint8_t> payload = test::EncodePcm({1, 2, 3, 4});
	int16_t out[4];
	AudioDecoder::SpeechType type;
	// The limit is in bytes, not samples: four int16_t samples need 8, so 6 is refused with -1 and
	// 8 is just enough.
	EXPECT_EQ(
	    dec.Decode(payload.data(), payload.size(), 8000, 6, out, &type),
	    -1);
	EXPECT_EQ(
	    dec.Decode(payload.data(), payload.size(), 8000, 8, out, &type), 4);
	EXPECT_EQ(out[3], 4);

	/* The default parser gives one normal frame that decodes the same. */
	auto results = dec.ParsePayload(std::move(payload), 1234);
	ASSERT_EQ(results.size(), 1u);
	EXPECT_EQ(results[0].timestamp, 1234u);
	EXPECT_EQ(results[0].priority, 0);
	EXPECT_EQ(results[0].frame->Duration(), 4u);
	EXPECT_FALSE(results[0].frame->IsDtx());
	int16_t small[3];
	// A span that is too small gives an empty result instead of a partial decode.
	EXPECT_FALSE(results[0].frame->Decode(std::span<int16_t>(small, 3)));
	auto r = results[0].frame->Decode(std::span<int16_t>(out, 4));
	ASSERT_TRUE(r);
	EXPECT_EQ(r->num_decoded_samples, 4u);
	EXPECT_EQ(r->speech_type, AudioDecoder::kSpeech);
}

/* --- redundant audio --- */

Packet RedPacket(std::vector<uint8_t> payload, uint32_t ts = 100000,
		 uint16_t seq = 17)
{
	Packet p;
	p.timestamp = ts;
	p.sequence_number = seq;
	p.payload_type = 100;
	p.payload = std::move(payload);
	return p;
}

/* A payload of blocks {payload type, timestamp offset, length} with the
 * last entry primary. Data bytes are the block index + 1. */
struct Block {
	uint8_t pt;
	uint32_t offset;
	size_t length;
};

// Each redundant block gets a 4-byte header: a flag bit with 7 bits of type, 14 bits of offset and
// 10 bits of length. The values are not masked, so offsets must stay below 16384 and lengths below
// 1024. An offset of 960 with length 20 gives the bytes 0x80, 0x0F, 0x00, 0x14 for type 0.
std::vector<uint8_t> BuildRed(const std::vector<Block> &blocks)
{
	std::vector<uint8_t> out;
	for (size_t i = 0; i + 1 < blocks.size(); i++) {
		const Block &b = blocks[i];
		out.push_back(static_cast<uint8_t>(0x80 | b.pt));
		out.push_back(static_cast<uint8_t>(b.offset >> 6));
		// This byte is shared: the low 6 bits of the offset sit above the top 2 bits of the
		// length.
		out.push_back(static_cast<uint8_t>(((b.offset & 0x3f) << 2) |
						   (b.length >> 8)));
		out.push_back(static_cast<uint8_t>(b.length & 0xff));
	}
	// The last header is one byte with the flag clear. The primary block's offset and length are
	// not stored; its length is whatever the payload has left.
	out.push_back(blocks.back().pt);
	// The data follows in header order, all of it after the last header.
	for (size_t i = 0; i < blocks.size(); i++)
		out.insert(out.end(), blocks[i].length,
			   static_cast<uint8_t>(i + 1));
	return out;
}

// The list comes out in reverse of the payload order, with the primary block first at red_level 0.
// The redundant block's timestamp is the packet's minus its offset, 100000 - 960 = 99040. The 55
// bytes are 4 + 1 header bytes plus 20 + 30 of data.
TEST(RedPayloadSplitter, TwoBlocksNewestFirst)
{
	PacketList list;
	auto payload = BuildRed({{0, 960, 20}, {0, 0, 30}});
	ASSERT_EQ(payload.size(), 55u);
	list.push_back(RedPacket(payload));
	RedPayloadSplitter splitter;
	EXPECT_TRUE(splitter.SplitRedPackets(&list));
	ASSERT_EQ(list.size(), 2u);
	const Packet &primary = list.front();
	EXPECT_EQ(primary.payload.size(), 30u);
	EXPECT_EQ(primary.priority.red_level, 0);
	EXPECT_EQ(primary.timestamp, 100000u);
	EXPECT_EQ(primary.sequence_number, 17);
	EXPECT_EQ(primary.payload[0], 2);
	const Packet &redundant = list.back();
	EXPECT_EQ(redundant.payload.size(), 20u);
	EXPECT_EQ(redundant.priority.red_level, 1);
	EXPECT_EQ(redundant.timestamp, 100000u - 960);
	EXPECT_EQ(redundant.payload[0], 1);
}

// A false result alone does not say what became of the packet: packets_out is 1 where it was left
// in the list and 0 where it was dropped.
struct RedCase {
	const char *name;
	std::vector<uint8_t> payload;
	bool result;
	size_t packets_out;
};

TEST(RedPayloadSplitter, CaseTable)
{
	// The two lists sit on either side of the block limit: 32 blocks are split, 33 cause the
	// packet to be dropped. Offsets fall towards the end, so older audio comes first.
	std::vector<Block> b32, b33;
	for (int i = 0; i < 32; i++)
		b32.push_back({0, 32u - i, 1});
	for (int i = 0; i < 33; i++)
		b33.push_back({0, 33u - i, 1});
	/* Headers whose lengths use up more than the payload: the primary
	 * block's length would be negative. */
	std::vector<uint8_t> negative = {0x80, 0, 4, 200, 0x00, 1, 2, 3};
	/* Redundant blocks longer than the payload that carries them. */
	std::vector<uint8_t> overrun =
	    BuildRed({{0, 10, 2}, {0, 5, 50}, {0, 0, 1}});
	// The full payload is 9 header bytes plus 53 of data, 62 in all. Cutting it to 22 leaves 13
	// data bytes, while the redundant headers still claim 52.
	overrun.resize(overrun.size() - 40);
	// Headers that break off leave the packet unsplit. Blocks without data produce no packet but
	// are no error either, which is why a lone last header succeeds with nothing in the list.
	const RedCase cases[] = {
	    {"single flagged byte", {0x80}, false, 1},
	    {"empty payload", {}, false, 1},
	    {"truncated header", {0x80, 0, 4}, false, 1},
	    {"only a last header", {0x00}, true, 0},
	    {"32 blocks", BuildRed(b32), true, 32},
	    {"33 blocks", BuildRed(b33), false, 0},
	    {"negative last length", negative, false, 0},
	    {"redundant blocks overrun the payload", overrun, false, 0},
	    {"empty redundant block skipped", BuildRed({{0, 10, 0}, {0, 0, 5}}),
	     true, 1},
	};
	for (const RedCase &c : cases) {
		SCOPED_TRACE(c.name);
		PacketList list;
		list.push_back(RedPacket(c.payload));
		RedPayloadSplitter splitter;
		EXPECT_EQ(splitter.SplitRedPackets(&list), c.result);
		EXPECT_EQ(list.size(), c.packets_out);
	}
}

// Packets are handled in list order. The second has its flag set but only 2 of the 4 header bytes,
// so splitting ends there; the first keeps its split result and the third still has its header
// byte.
TEST(RedPayloadSplitter, TruncationStopsAtThatPacket)
{
	PacketList list;
	list.push_back(RedPacket(BuildRed({{0, 0, 3}}), 1000, 1));
	list.push_back(RedPacket({0x80, 1}, 2000, 2));
	list.push_back(RedPacket(BuildRed({{0, 0, 3}}), 3000, 3));
	RedPayloadSplitter splitter;
	EXPECT_FALSE(splitter.SplitRedPackets(&list));
	ASSERT_EQ(list.size(), 3u);
	EXPECT_EQ(list.front().payload.size(), 3u);		/* split */
	EXPECT_EQ(std::next(list.begin())->payload.size(), 2u); /* left */
	EXPECT_EQ(list.back().payload.size(), 4u); /* not reached */
}

// Of the speech types, 96 comes first and is kept, while 97 is removed as a second codec. RED
// itself and the unknown 55 go too. Noise and events stay wherever they stand, even ahead of the
// first speech packet.
TEST(RedPayloadSplitter, PruneKeepsTheMainTypeEventsAndNoise)
{
	DecoderDatabase db(
	    Environment::Default(),
	    RefPtr<AudioDecoderFactory>(MakeRefCounted<TestDecoderFactory>()));
	db.RegisterFormat(96, AudioFormatSpec("test-pcm", 8000, 1));
	db.RegisterFormat(97, AudioFormatSpec("test-pcm", 16000, 1));
	db.RegisterFormat(13, AudioFormatSpec("CN", 8000, 1));
	db.RegisterFormat(101, AudioFormatSpec("telephone-event", 8000, 1));
	db.RegisterFormat(100, AudioFormatSpec("red", 8000, 1));
	PacketList list;
	for (uint8_t pt : {100, 13, 96, 101, 97, 96, 55}) {
		list.emplace_back();
		list.back().payload_type = pt;
	}
	RedPayloadSplitter().PruneRedPayloads(&list, db);
	std::vector<int> left;
	for (const Packet &p : list)
		left.push_back(p.payload_type);
	EXPECT_EQ(left, (std::vector<int>{13, 96, 101, 96}));
}

/* --- timestamp scaling --- */

TEST(TimestampScaler, RtpClockDiffersFromDecoderRate)
{
	DecoderDatabase db(
	    Environment::Default(),
	    RefPtr<AudioDecoderFactory>(MakeRefCounted<TestDecoderFactory>()));
	db.RegisterFormat(96, AudioFormatSpec("test-pcm", 8000, 1,
					      {{"decoder_rate", "16000"}}));
	db.RegisterFormat(13, AudioFormatSpec("CN", 8000, 1));
	TimestampScaler scaler(db);
	EXPECT_EQ(scaler.InternalToExternal(555), 555u);
	EXPECT_EQ(scaler.ExternalToInternal(1000, 96), 1000u);
	EXPECT_EQ(scaler.ExternalToInternal(1160, 96), 1320u);
	EXPECT_EQ(scaler.InternalToExternal(1320), 1160u);
	/* Comfort noise keeps the ratio; unknown types pass unchanged. */
	EXPECT_EQ(scaler.ExternalToInternal(1240, 13), 1480u);
	EXPECT_EQ(scaler.ExternalToInternal(77, 55), 77u);

	Packet p;
	p.payload_type = 96;
	p.timestamp = 1320;
	// The packet form rewrites the timestamp in place: 1000 + (1320 - 1000) * 2 = 1640.
	scaler.ExternalToInternal(&p);
	EXPECT_EQ(p.timestamp, 1640u);
	// Reset drops the anchor, so the next timestamp maps to itself again, however far it is from
	// the earlier ones.
	scaler.Reset();
	EXPECT_EQ(scaler.ExternalToInternal(50000, 96), 50000u);
}

// The type is registered, but no decoder can be had for it and so no decoder rate is known.
// Timestamps then pass through in both directions.
TEST(TimestampScaler, TypeWithoutDecoderIsUnscaled)
{
	DecoderDatabase db(
	    Environment::Default(),
	    RefPtr<AudioDecoderFactory>(MakeRefCounted<TestDecoderFactory>()));
	db.RegisterFormat(98, AudioFormatSpec("no-such-codec", 8000, 1));
	TimestampScaler scaler(db);
	EXPECT_EQ(scaler.ExternalToInternal(1000, 98), 1000u);
	EXPECT_EQ(scaler.ExternalToInternal(1160, 98), 1160u);
	EXPECT_EQ(scaler.InternalToExternal(1320), 1320u);
}

// With equal rates there is nothing to scale, and values close to the 32-bit wrap come back
// unchanged.
TEST(TimestampScaler, SameRateIsUnscaled)
{
	DecoderDatabase db(
	    Environment::Default(),
	    RefPtr<AudioDecoderFactory>(MakeRefCounted<TestDecoderFactory>()));
	db.RegisterFormat(96, AudioFormatSpec("test-pcm", 8000, 1));
	TimestampScaler scaler(db);
	EXPECT_EQ(scaler.ExternalToInternal(0xFFFFFFF0u, 96), 0xFFFFFFF0u);
	EXPECT_EQ(scaler.InternalToExternal(42), 42u);
}

} // namespace
} // namespace orkiv::neteq
