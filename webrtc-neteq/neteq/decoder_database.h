/**
 * @file decoder_database.h  Payload types, their formats and decoders
 *
 * One entry per registered payload type. A decoder exists only while it
 * is needed: created on first use, destroyed when another payload type
 * becomes the active decoder or its entry is removed.
 */
#pragma once

#include "base/environment.h"
#include "base/ref_count.h"
#include "neteq/audio_decoder.h"
#include "neteq/audio_format.h"
#include "neteq/packet.h"
#include "neteq/sid_noise_decoder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orkiv::neteq
{

class DecoderDatabase
{
      public:
	enum DatabaseReturnCodes {
		kOK = 0,
		kInvalidRtpPayloadType = -1,
		kDecoderExists = -4,
		kDecoderNotFound = -5,
	};

	/** One payload type's entry. */
	class DecoderEntry
	{
	      public:
		enum class Subtype : int8_t {
			kNormal = 0,
			kComfortNoise = 1,
			kDtmf = 2,
			kRed = 3,
		};

		DecoderEntry(const Environment &env,
			     const AudioFormatSpec &format,
			     std::optional<AudioCodecPairId> codec_pair_id,
			     AudioDecoderFactory *factory);
		DecoderEntry(DecoderEntry &&) = default;
		~DecoderEntry();

		/** The decoder, created on first use (nullptr when none). */
		AudioDecoder *GetDecoder() const;
		void DropDecoder() const
		{
			decoder_.reset();
		}

		/** The decoder's rate, or the comfort-noise rate. */
		int SampleRateHz() const;

		const AudioFormatSpec &GetFormat() const
		{
			return format_;
		}
		bool IsComfortNoise() const
		{
			return subtype_ == Subtype::kComfortNoise;
		}
		bool IsDtmf() const
		{
			return subtype_ == Subtype::kDtmf;
		}
		bool IsRed() const
		{
			return subtype_ == Subtype::kRed;
		}
		bool IsType(std::string_view name) const
		{
			return EqualsIgnoringCase(format_.name, name);
		}
		Subtype subtype() const
		{
			return subtype_;
		}

	      private:
		static Subtype SubtypeFromFormat(const AudioFormatSpec &format);

		Environment env_;
		AudioFormatSpec format_;
		std::optional<AudioCodecPairId> codec_pair_id_;
		AudioDecoderFactory *factory_;
		mutable std::unique_ptr<AudioDecoder> decoder_;
		std::optional<int> cng_sample_rate_hz_;
		Subtype subtype_;
	};

	DecoderDatabase(const Environment &env,
			RefPtr<AudioDecoderFactory> decoder_factory);
	virtual ~DecoderDatabase();

	DecoderDatabase(const DecoderDatabase &) = delete;
	DecoderDatabase &operator=(const DecoderDatabase &) = delete;

	virtual bool IsEmpty() const
	{
		return decoders_.empty();
	}
	virtual int EntryCount() const
	{
		return static_cast<int>(decoders_.size());
	}
	/**
	 * Replaces the whole payload-type map: types missing from @p codecs
	 * or with another format are removed; new ones are added. Returns
	 * the removed types in ascending order.
	 */
	virtual std::vector<int>
	ReplaceFormats(const std::map<int, AudioFormatSpec> &codecs);
	virtual int RegisterFormat(int rtp_payload_type,
				   const AudioFormatSpec &format);
	virtual int RemoveType(uint8_t rtp_payload_type);
	virtual void RemoveAllTypes();
	virtual const DecoderEntry *FindEntry(uint8_t rtp_payload_type) const;
	/** Makes the type the active decoder; *new_decoder tells a change. */
	virtual int ActivateDecoder(uint8_t rtp_payload_type,
				    bool *new_decoder);
	virtual AudioDecoder *ActiveDecoder() const;
	virtual int ActivateNoiseType(uint8_t rtp_payload_type);
	virtual SidNoiseDecoder *ActiveNoiseDecoder() const;

	AudioDecoder *DecoderFor(uint8_t rtp_payload_type) const;
	bool IsComfortNoiseType(uint8_t rtp_payload_type) const;
	bool IsTelephoneEventType(uint8_t rtp_payload_type) const;
	bool IsRedType(uint8_t rtp_payload_type) const;
	/** kDecoderNotFound as soon as a packet's type is unknown. */
	int CheckTypesKnown(const PacketList &packet_list) const;

	int active_decoder_type() const
	{
		return active_decoder_type_;
	}
	int active_cng_decoder_type() const
	{
		return active_cng_decoder_type_;
	}

      private:
	const Environment env_;
	const RefPtr<AudioDecoderFactory> decoder_factory_;
	std::map<uint8_t, DecoderEntry> decoders_;
	int active_decoder_type_ = -1;
	int active_cng_decoder_type_ = -1;
	mutable std::unique_ptr<SidNoiseDecoder> active_cng_decoder_;
};

using DecoderEntry = DecoderDatabase::DecoderEntry;

} // namespace orkiv::neteq
