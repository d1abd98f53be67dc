/**
 * @file decoder_database.cc  Payload types, their formats and decoders
 */
#include "neteq/decoder_database.h"

#include "base/checks.h"

namespace orkiv::neteq
{

// Keeps a map from RTP payload type to audio format and hands out a decoder built from that format
// on demand. Registering a type only stores an entry; GetDecoder makes the decoder when something
// first asks for it, and asking for the sample rate counts. One decoder type and one comfort-noise
// type can be active at a time, each remembered as a number with -1 for none, and removing a type
// clears whichever of the two names it. Lookups of an unregistered type end in kDecoderNotFound, a
// null pointer or false.
DecoderDatabase::DecoderEntry::DecoderEntry(
    const Environment &env, const AudioFormatSpec &format,
    std::optional<AudioCodecPairId> codec_pair_id, AudioDecoderFactory *factory)
    : env_(env), format_(format), codec_pair_id_(codec_pair_id),
      factory_(factory), subtype_(SubtypeFromFormat(format))
{
	if (EqualsIgnoringCase(format.name, "CN"))
		cng_sample_rate_hz_ = format.clockrate_hz;
}

DecoderDatabase::DecoderEntry::~DecoderEntry() = default;

DecoderDatabase::DecoderEntry::Subtype
DecoderDatabase::DecoderEntry::SubtypeFromFormat(const AudioFormatSpec &format)
{
	if (EqualsIgnoringCase(format.name, "CN"))
		return Subtype::kComfortNoise;
	if (EqualsIgnoringCase(format.name, "telephone-event"))
		return Subtype::kDtmf;
	if (EqualsIgnoringCase(format.name, "red"))
		return Subtype::kRed;
	return Subtype::kNormal;
}

AudioDecoder *DecoderDatabase::DecoderEntry::GetDecoder() const
{
	// Comfort noise, telephone events and RED get no decoder here, so the factory is not asked for
	// one.
	if (subtype_ != Subtype::kNormal)
		return nullptr;
	// If the factory yields null, decoder_ stays empty and the next call tries again.
	if (!decoder_ && factory_)
		decoder_ = factory_->Create(env_, format_, codec_pair_id_);
	return decoder_.get();
}

int DecoderDatabase::DecoderEntry::SampleRateHz() const
{
	// Asking a normal entry for its rate creates its decoder as a side effect. Without a decoder,
	// and for telephone events and RED, the result is 0, because only comfort-noise entries set
	// cng_sample_rate_hz_.
	if (subtype_ == Subtype::kNormal) {
		if (AudioDecoder *d = GetDecoder())
			return d->SampleRateHz();
	}
	return cng_sample_rate_hz_.value_or(0);
}

DecoderDatabase::DecoderDatabase(const Environment &env,
				 RefPtr<AudioDecoderFactory> decoder_factory)
    : env_(env), decoder_factory_(std::move(decoder_factory))
{
}

DecoderDatabase::~DecoderDatabase() = default;

std::vector<int>
DecoderDatabase::ReplaceFormats(const std::map<int, AudioFormatSpec> &codecs)
{
	// Types are collected first and removed afterwards, since RemoveType erases from the map
	// walked here. With 0 and 8 registered and codecs holding 8 in a new format plus 9, changed
	// becomes 0, 8; both are removed, then 8 and 9 are registered.
	std::vector<int> changed;
	for (const auto &[type, entry] : decoders_) {
		auto it = codecs.find(type);
		if (it == codecs.end() || it->second != entry.GetFormat())
			changed.push_back(type);
	}
	for (int type : changed)
		RemoveType(static_cast<uint8_t>(type));
	for (const auto &[type, format] : codecs) {
		// Must come before the narrowing cast below, which would turn 256 into 0.
		if (type < 0 || type > 127)
			continue;
		if (decoders_.count(static_cast<uint8_t>(type)) == 0)
			RegisterFormat(type, format);
	}
	return changed;
}

int DecoderDatabase::RegisterFormat(int rtp_payload_type,
				    const AudioFormatSpec &format)
{
	if (rtp_payload_type < 0 || rtp_payload_type > 0x7F)
		return kInvalidRtpPayloadType;
	// emplace leaves an existing entry as it is, so giving a type another format needs RemoveType
	// first.
	auto [it, inserted] = decoders_.emplace(
	    static_cast<uint8_t>(rtp_payload_type),
	    DecoderEntry(env_, format, std::nullopt, decoder_factory_.get()));
	(void)it;
	return inserted ? kOK : kDecoderExists;
}

int DecoderDatabase::RemoveType(uint8_t rtp_payload_type)
{
	if (decoders_.erase(rtp_payload_type) == 0)
		return kDecoderNotFound;
	// With the number cleared, registering and activating the same type again reports a new
	// decoder.
	if (active_decoder_type_ == rtp_payload_type)
		active_decoder_type_ = -1;
	if (active_cng_decoder_type_ == rtp_payload_type)
		active_cng_decoder_type_ = -1;
	return kOK;
}

void DecoderDatabase::RemoveAllTypes()
{
	decoders_.clear();
	active_decoder_type_ = -1;
	active_cng_decoder_type_ = -1;
}

// The pointer refers into the map and holds until that type is removed.
const DecoderDatabase::DecoderEntry *
DecoderDatabase::FindEntry(uint8_t rtp_payload_type) const
{
	auto it = decoders_.find(rtp_payload_type);
	return it == decoders_.end() ? nullptr : &it->second;
}

int DecoderDatabase::ActivateDecoder(uint8_t rtp_payload_type,
				     bool *new_decoder)
{
	const DecoderEntry *info = FindEntry(rtp_payload_type);
	if (!info)
		return kDecoderNotFound;
	// Comfort-noise types belong to ActivateNoiseType; one passed here fails the check.
	NQ_CHECK(!info->IsComfortNoise());
	NQ_CHECK(new_decoder);
	*new_decoder = false;
	if (active_decoder_type_ < 0) {
		*new_decoder = true;
	} else if (active_decoder_type_ != rtp_payload_type) {
		// The previous type loses its decoder but keeps its entry, so switching back builds a
		// fresh one.
		const DecoderEntry *old =
		    FindEntry(static_cast<uint8_t>(active_decoder_type_));
		if (old)
			old->DropDecoder();
		*new_decoder = true;
	}
	active_decoder_type_ = rtp_payload_type;
	return kOK;
}

AudioDecoder *DecoderDatabase::ActiveDecoder() const
{
	if (active_decoder_type_ < 0)
		return nullptr;
	return DecoderFor(static_cast<uint8_t>(active_decoder_type_));
}

int DecoderDatabase::ActivateNoiseType(uint8_t rtp_payload_type)
{
	if (!FindEntry(rtp_payload_type))
		return kDecoderNotFound;
	if (active_cng_decoder_type_ >= 0 &&
	    active_cng_decoder_type_ != rtp_payload_type)
		active_cng_decoder_.reset();
	active_cng_decoder_type_ = rtp_payload_type;
	return kOK;
}

SidNoiseDecoder *DecoderDatabase::ActiveNoiseDecoder() const
{
	if (active_cng_decoder_type_ < 0)
		return nullptr;
	if (!active_cng_decoder_)
		active_cng_decoder_ = std::make_unique<SidNoiseDecoder>();
	return active_cng_decoder_.get();
}

AudioDecoder *DecoderDatabase::DecoderFor(uint8_t rtp_payload_type) const
{
	const DecoderEntry *info = FindEntry(rtp_payload_type);
	return info ? info->GetDecoder() : nullptr;
}

bool DecoderDatabase::IsComfortNoiseType(uint8_t rtp_payload_type) const
{
	const DecoderEntry *info = FindEntry(rtp_payload_type);
	return info && info->IsComfortNoise();
}

bool DecoderDatabase::IsTelephoneEventType(uint8_t rtp_payload_type) const
{
	const DecoderEntry *info = FindEntry(rtp_payload_type);
	return info && info->IsDtmf();
}

bool DecoderDatabase::IsRedType(uint8_t rtp_payload_type) const
{
	const DecoderEntry *info = FindEntry(rtp_payload_type);
	return info && info->IsRed();
}

int DecoderDatabase::CheckTypesKnown(const PacketList &packet_list) const
{
	// An empty list passes.
	for (const Packet &p : packet_list)
		if (!FindEntry(p.payload_type))
			return kDecoderNotFound;
	return kOK;
}

} // namespace orkiv::neteq
