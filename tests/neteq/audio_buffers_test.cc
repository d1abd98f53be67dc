/**
 * @file audio_buffers_test.cc  Sample rings, multi-channel vectors, the
 * playout buffer and the output frame
 */
#include "neteq/audio_frame.h"
#include "neteq/audio_multi_vector.h"
#include "neteq/sample_ring.h"
#include "neteq/sync_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace orkiv::neteq
{
namespace
{

using Model = std::deque<int16_t>;

// Reads the ring through operator[], oldest sample first, so a comparison sees the logical order
// wherever the content wraps in storage.
Model Contents(const SampleRing &r)
{
	Model m;
	for (size_t i = 0; i < r.Size(); i++)
		m.push_back(r[i]);
	return m;
}

// Steps of 7 make neighbouring samples differ, so a copy that lands one place off shows up. With
// the values used here, the largest is 9000 + 39 * 7 = 9273, well inside int16_t.
std::vector<int16_t> Ramp(size_t n, int16_t start)
{
	std::vector<int16_t> v(n);
	for (size_t i = 0; i < n; i++)
		v[i] = static_cast<int16_t>(start + static_cast<int>(i) * 7);
	return v;
}

// A sized ring starts full of zeros, not empty. Its capacity is one above its size: 5 samples take
// 6 slots.
TEST(SampleRing, InitialStates)
{
	SampleRing def;
	EXPECT_TRUE(def.Empty());
	EXPECT_EQ(def.Capacity(), 11u); /* room for 10 before growing */
	SampleRing five(5);
	EXPECT_EQ(Contents(five), Model(5, 0));
	EXPECT_EQ(five.Capacity(), 6u);
}

// Growth does not double. Ten samples fit the default capacity of 11; the eleventh raises it to
// 12, again one slot more than the content needs.
TEST(SampleRing, GrowsToExactlyTheNeededSize)
{
	SampleRing r;
	std::vector<int16_t> ten = Ramp(10, 1);
	r.PushBack(ten.data(), 10);
	EXPECT_EQ(r.Capacity(), 11u);
	r.PushBack(ten.data(), 1);
	EXPECT_EQ(r.Capacity(), 12u);
}

/* Random operations against a std::deque model of the content. */
TEST(SampleRing, RandomOperationsMatchDequeModel)
{
	// The fixed seed repeats the same operations from run to run with a given standard library.
	// Another library may map the generator to other values, since uniform_int_distribution is not
	// specified bit for bit.
	std::mt19937 rng(7);
	auto uni = [&](int lo, int hi) {
		return std::uniform_int_distribution<int>(lo, hi)(rng);
	};
	for (int round = 0; round < 40; round++) {
		SampleRing ring;
		Model model;
		for (int step = 0; step < 300; step++) {
			size_t n = static_cast<size_t>(uni(0, 40));
			// May lie up to 5 past the end, so the clamping of positions to the current size is
			// exercised as well.
			size_t pos =
			    static_cast<size_t>(uni(0, int(model.size()) + 5));
			std::vector<int16_t> s =
			    Ramp(n, static_cast<int16_t>(uni(-9000, 9000)));
			int op = uni(0, 11);
			switch (op) {
			case 0:
				ring.PushBack(s.data(), n);
				model.insert(model.end(), s.begin(), s.end());
				break;
			case 1:
				ring.PushFront(s.data(), n);
				model.insert(model.begin(), s.begin(), s.end());
				break;
			case 2:
				// n can exceed the content here and in PopBack. Both must then empty the ring, as
				// the std::min in the model does.
				ring.PopFront(n);
				model.erase(model.begin(),
					    model.begin() +
						std::min(n, model.size()));
				break;
			case 3:
				ring.PopBack(n);
				model.erase(model.end() -
						std::min(n, model.size()),
					    model.end());
				break;
			case 4:
				ring.Extend(n);
				model.insert(model.end(), n, 0);
				break;
			case 5: {
				// The ring gets the raw position and must clamp it itself; only the model uses the
				// clamped p.
				ring.InsertZeros(n, pos);
				size_t p = std::min(pos, model.size());
				model.insert(model.begin() + p, n, 0);
				break;
			}
			case 6: {
				// An overwrite may run past the end, and the ring then grows to hold it: with 10
				// samples held, position 8 and n = 5, the size becomes 13.
				ring.Overwrite(s.data(), n, pos);
				size_t p = std::min(pos, model.size());
				if (model.size() < p + n)
					model.resize(p + n);
				std::copy(s.begin(), s.end(),
					  model.begin() + p);
				break;
			}
			case 7: {
				/* Another ring whose content wraps inside its
				 * storage. */
				SampleRing other;
				// For n = 10 the ring ends up holding s[5] to s[9] followed by s[0] to s[4]. The
				// total is again n samples, also for odd n, because the same n / 2 is popped and
				// pushed.
				other.PushBack(s.data(), n);
				other.PopFront(n / 2);
				other.PushBack(s.data(), n / 2);
				Model om = Contents(other);
				size_t len =
				    static_cast<size_t>(uni(0, int(om.size())));
				ring.Overwrite(other, len, pos);
				size_t p = std::min(pos, model.size());
				if (model.size() < p + len)
					model.resize(p + len);
				std::copy(om.begin(), om.begin() + len,
					  model.begin() + p);
				break;
			}
			case 8: {
				SampleRing other;
				other.PushBack(s.data(), n);
				size_t fade_arg =
				    static_cast<size_t>(uni(0, 50));
				ring.CrossFade(other, fade_arg);
				// The fade cannot be longer than either signal, so the requested length is cut to
				// the shorter of the two. Zero leaves a plain append.
				size_t fade =
				    std::min({fade_arg, model.size(), n});
				if (fade > 0) {
					// Weights are Q14, where 16384 is 1.0. Dividing by fade + 1 keeps both signals
					// audible in each faded sample: fade = 3 gives steps of 4096 and old-signal
					// weights 12288, 8192, 4096. The weight drops before its first use, and the
					// 8192 added before the shift rounds to nearest. The ring must match this
					// integer arithmetic exactly.
					int step16 = 16384 / int(fade + 1);
					int alpha = 16384;
					size_t at = model.size() - fade;
					for (size_t i = 0; i < fade; i++) {
						alpha -= step16;
						model[at + i] = int16_t(
						    (alpha * model[at + i] +
						     (16384 - alpha) * s[i] +
						     8192) >>
						    14);
					}
				}
				// The first fade samples of the other ring were mixed into the existing tail, so
				// the size grows by n - fade only.
				model.insert(model.end(), s.begin() + fade,
					     s.end());
				break;
			}
			case 9: {
				SampleRing other;
				other.PushBack(s.data(), n);
				// The start and length are drawn so that from + len never exceeds n; this step
				// does not ask for samples the source lacks.
				size_t from =
				    static_cast<size_t>(uni(0, int(n)));
				size_t len =
				    static_cast<size_t>(uni(0, int(n - from)));
				ring.PushBack(other, len, from);
				model.insert(model.end(), s.begin() + from,
					     s.begin() + from + len);
				break;
			}
			case 10: {
				/* The three copy operations. */
				SampleRing copy;
				ring.CopyTo(&copy);
				ASSERT_EQ(Contents(copy), model);
				// The extra element is a guard. A copy that writes more than the available samples
				// would change the 99 at dst[got].
				std::vector<int16_t> dst(n + 1, 99);
				size_t p = std::min(pos, model.size());
				// The two range copies take their arguments in different orders: this one length
				// then position, the span form position first. They also treat a shortage
				// differently. This one copies what there is, while the span form returns false
				// and leaves the view untouched.
				ring.CopyTo(n, p, dst.data());
				size_t got = std::min(n, model.size() - p);
				for (size_t i = 0; i < got; i++)
					ASSERT_EQ(dst[i], model[p + i]);
				ASSERT_EQ(dst[got], 99);
				std::vector<int16_t> view(n, 5);
				bool ok =
				    ring.CopyTo(p, std::span<int16_t>(view));
				ASSERT_EQ(ok, model.size() - p >= n);
				if (!ok) {
					ASSERT_EQ(view,
						  std::vector<int16_t>(n, 5));
				}
				break;
			}
			default:
				// Clearing is kept rare, about once in 132 steps (1/12 for the operation times
				// 1/11 here), so the ring has time to grow and wrap between clears.
				if (uni(0, 10) == 0) {
					ring.Clear();
					model.clear();
				}
			}
			ASSERT_EQ(ring.Size(), model.size()) << "op " << op;
			ASSERT_EQ(Contents(ring), model) << "op " << op;
			// Capacity stays strictly above size after each operation, even right after an exact
			// growth.
			ASSERT_GT(ring.Capacity(), ring.Size());
		}
	}
}

// Zero lengths must change nothing, and pops larger than the content must empty the ring instead
// of failing.
TEST(SampleRing, EdgeCases)
{
	std::vector<int16_t> s = Ramp(6, 1);
	SampleRing r;
	r.PushBack(s.data(), 6);
	r.Extend(0);
	r.InsertZeros(0, 2);
	EXPECT_EQ(Contents(r), Model(s.begin(), s.end()));
	r.InsertZeros(2, 100); /* beyond the size: appended */
	EXPECT_EQ(r.Size(), 8u);
	EXPECT_EQ(r[6], 0);
	EXPECT_EQ(r[7], 0);
	r.PopFront(100);
	EXPECT_TRUE(r.Empty());
	r.PushBack(s.data(), 6);
	r.PopBack(100);
	EXPECT_TRUE(r.Empty());

	/* Fade length 0 is a plain append of the other ring. */
	SampleRing a, b;
	a.PushBack(s.data(), 3);
	b.PushBack(s.data() + 3, 3);
	a.CrossFade(b, 0);
	EXPECT_EQ(Contents(a), Model(s.begin(), s.end()));
}

// The result goes into the target, whose size stays 6, while the source is only read. The step is
// 16384 / n here, not 16384 / (n + 1) as in CrossFade, so the old signal reaches weight 0 on the
// last faded sample.
TEST(SampleRing, CrossFadeIntoRampsTowardsTheTarget)
{
	SampleRing old_signal, target;
	std::vector<int16_t> ones(4, 16384), zeros(6, 0);
	old_signal.PushBack(ones.data(), 4);
	target.PushBack(zeros.data(), 6);
	old_signal.CrossFadeInto(target, 8); /* n = min(8, 4, 6) = 4 */
	/* step 4096: weights of the old signal 12288, 8192, 4096, 0 */
	EXPECT_EQ(Contents(target), (Model{12288, 8192, 4096, 0, 0, 0}));
}

TEST(AudioMultiVector, InterleavedInAndOut)
{
	AudioMultiVector v(2);
	const int16_t in[] = {1, -1, 2, -2, 3, -3, 4};
	v.AppendInterleaved(in, 7); /* the trailing half frame is ignored */
	ASSERT_EQ(v.Size(), 3u);
	EXPECT_EQ(v[1][2], -3);
	int16_t out[20] = {};
	// The pointer form returns samples over all channels, not frames, and shortens the read to
	// what is there: 3 frames of 2 channels give 6.
	EXPECT_EQ(v.ReadInterleavedAt(0, 10, out), 6u);
	EXPECT_EQ(out[5], -3);
	/* From size - 3 with length 10: 3 x channels samples. */
	v.FillZeros(8);
	EXPECT_EQ(v.ReadInterleavedAt(5, 10, out), 6u);
	int16_t view_data[8];
	// The view form is all or nothing. Four frames from index 5 would need index 8 of a vector of
	// size 8, so it fails; from index 4 they fit exactly.
	EXPECT_FALSE(
	    v.ReadInterleavedAt(5, InterleavedView<int16_t>(view_data, 4, 2)));
	EXPECT_TRUE(
	    v.ReadInterleavedAt(4, InterleavedView<int16_t>(view_data, 4, 2)));
	EXPECT_EQ(v.ReadInterleavedTail(2, out), 4u);
}

TEST(AudioMultiVector, GrowCopyChannelAndSyncAppend)
{
	AudioMultiVector v(3);
	const int16_t in[] = {1, 2, 3, 4, 5, 6};
	v.AppendInterleaved(in, 6);
	v.GrowTo(1); /* never shrinks */
	EXPECT_EQ(v.Size(), 2u);
	v.GrowTo(4);
	EXPECT_EQ(v.Size(), 4u);
	EXPECT_EQ(v[2][3], 0);
	// Channel 0 holds 1, 4, 0, 0 by now, so the 6 at v[2][1] becomes 4.
	v.CopyChannel(0, 2);
	EXPECT_EQ(v[2][1], 4);
	EXPECT_EQ(v[2].Size(), 4u);

	// Appending to a SyncBuffer keeps its size: two new frames push out the two oldest, and the
	// next index moves from 4 to 2 to stay on the same sample.
	SyncBuffer sb(2, 6);
	sb.set_next_index(4);
	const int16_t pairs[] = {9, -9, 8, -8, 7};
	sb.AppendInterleaved(pairs, 5); /* two frames; the half frame ignored */
	EXPECT_EQ(sb.Size(), 6u);
	EXPECT_EQ(sb.next_index(), 2u);
	EXPECT_EQ(sb[1][5], -8);
}

TEST(AudioMultiVector, AppendFromEmptySourceIsANoOp)
{
	AudioMultiVector dst(2), empty(2);
	dst.FillZeros(4);
	dst.AppendFrom(empty, 0);
	dst.AppendFrom(empty, 1000);
	EXPECT_EQ(dst.Size(), 4u);

	AudioMultiVector src(2);
	const int16_t in[] = {1, 10, 2, 20, 3, 30};
	src.AppendInterleaved(in, 6);
	// The start index 99 is cut to the last valid one, 2, so exactly one frame (3, 30) is
	// appended. An empty source has no such index, hence the separate no-op above.
	dst.AppendFrom(src, 99); /* clamped to the last sample */
	ASSERT_EQ(dst.Size(), 5u);
	EXPECT_EQ(dst[1][4], 30);
}

// Operands with different channel counts are ignored silently, with no fatal check, so a caller
// gets no sign that nothing was done.
TEST(AudioMultiVector, ChannelCountMismatchDoesNothing)
{
	AudioMultiVector a(1), b(2);
	b.FillZeros(5);
	a.PushBack(b);
	a.Overwrite(b, 5, 0);
	a.CrossFade(b, 2);
	EXPECT_EQ(a.Size(), 0u);
}

TEST(AudioMultiVectorDeathTest, TooManyChannels)
{
	EXPECT_DEATH(
	    AudioMultiVector v(17),
	    "Fatal error in: .*audio_multi_vector\\.cc, line [0-9]+\n"
	    "# last system error: [0-9]+\n"
	    "# Check failed: num_channels <= kMaxNumberOfAudioChannels");
}

// Each push drops as many old samples as it adds, and both indices move back by that amount so
// that they keep pointing at the same audio. Pushing 4 takes 15 to 11 and 12 to 8; pushing 8 would
// take 5 and 3 below zero, so they stop at 0.
TEST(SyncBuffer, PushBackKeepsTheSizeAndMovesIndices)
{
	SyncBuffer sb(1, 20);
	EXPECT_EQ(sb.next_index(), 20u);
	sb.set_next_index(5);
	sb.set_dtmf_index(3);
	AudioMultiVector add(1);
	add.FillZeros(8);
	sb.PushBack(add);
	EXPECT_EQ(sb.Size(), 20u);
	EXPECT_EQ(sb.next_index(), 0u); /* never below 0 */
	EXPECT_EQ(sb.dtmf_index(), 0u);
	sb.set_next_index(15);
	sb.set_dtmf_index(12);
	add.FillZeros(4);
	sb.PushBack(add);
	EXPECT_EQ(sb.next_index(), 11u);
	EXPECT_EQ(sb.dtmf_index(), 8u);
	sb.set_next_index(999);
	EXPECT_EQ(sb.next_index(), 20u);
}

// Ten zeros go in at position 8. An index of 5 stays, 25 would become 35 and is capped at 30, and
// 8 itself already counts as behind the insertion and becomes 18.
TEST(SyncBuffer, ShiftInZerosAroundTheNextIndex)
{
	SyncBuffer sb(1, 30);
	sb.set_next_index(5);
	sb.ShiftInZeros(10, 8); /* next index below the position: unmoved */
	EXPECT_EQ(sb.next_index(), 5u);
	EXPECT_EQ(sb.Size(), 30u);
	sb.set_next_index(25);
	sb.ShiftInZeros(10, 8); /* at or above: +10, capped at the size */
	EXPECT_EQ(sb.next_index(), 30u);
	sb.set_next_index(8);
	sb.ShiftInZeros(10, 8);
	EXPECT_EQ(sb.next_index(), 18u);
}

TEST(SyncBuffer, ReadNextNeedsEnoughFutureSamples)
{
	SyncBuffer sb(1, 960);
	// Leaves 479 unplayed samples, one short of the request. The failed read must not move the
	// index, or those samples would be lost to the next attempt.
	sb.set_next_index(960 - 479);
	std::vector<int16_t> out(480);
	EXPECT_FALSE(sb.ReadNextInterleaved(
	    InterleavedView<int16_t>(out.data(), 480, 1)));
	EXPECT_EQ(sb.next_index(), 481u);
	sb.set_next_index(480);
	EXPECT_TRUE(sb.ReadNextInterleaved(
	    InterleavedView<int16_t>(out.data(), 480, 1)));
	EXPECT_EQ(sb.UnplayedLength(), 0u);
}

TEST(SyncBuffer, FlushAndOverwriteWithin)
{
	SyncBuffer sb(2, 10);
	AudioMultiVector src(2);
	const int16_t in[] = {5, 6, 5, 6, 5, 6, 5, 6};
	src.AppendInterleaved(in, 8);
	// Writing starts at position 8 of 10, so the last two of the four source frames are dropped.
	sb.OverwriteWithin(src, 8); /* never grows: only 2 samples fit */
	EXPECT_EQ(sb.Size(), 10u);
	EXPECT_EQ(sb[0][9], 5);
	// The end timestamp is modulo 2^32: 0 + 0xFFFFFFFF + 2 wraps to 1.
	sb.AdvanceEndTimestamp(0xFFFFFFFFu);
	sb.AdvanceEndTimestamp(2);
	EXPECT_EQ(sb.end_timestamp(), 1u);
	// Flushing zeroes the samples and puts the next index at the end, which leaves nothing to
	// play.
	sb.Flush();
	EXPECT_EQ(sb[0][9], 0);
	EXPECT_EQ(sb.next_index(), 10u);
	EXPECT_EQ(sb.end_timestamp(), 0u);
}

TEST(AudioFrame, MutedFrameReadsZerosAndZeroesOnlyWhatIsAsked)
{
	AudioFrame f;
	int16_t *raw = f.mutable_data();
	// Filling the storage with 7 makes it visible which samples later get zeroed. Reset only marks
	// the frame as muted; the old values stay in storage.
	std::fill_n(raw, AudioFrame::kMaxDataSizeSamples, int16_t{7});
	f.Reset();
	EXPECT_TRUE(f.muted());
	EXPECT_EQ(f.data()[100], 0);
	EXPECT_NE(f.data(), raw); /* the shared zero block */
	// Asking for a writable view ends the muted state, so the 480 * 2 samples handed out have to
	// be zeroed first. Sample 960 is the first one outside and keeps its 7.
	auto view = f.mutable_data(480, 2);
	EXPECT_FALSE(f.muted());
	EXPECT_EQ(view.size(), 960u);
	EXPECT_EQ(f.data()[959], 0);
	EXPECT_EQ(f.data()[960], 7); /* beyond the view: untouched */
	f.set_sample_rate(48000);
	EXPECT_EQ(f.samples_per_channel_, 480u);
	EXPECT_EQ(f.speech_type_, AudioFrame::kUndefined);
	EXPECT_EQ(f.elapsed_time_ms_, -1);
}

// The two limits are checked separately: 10 * 17 = 170 samples would fit the storage, yet the
// channel count alone is fatal.
TEST(AudioFrameDeathTest, FatalLimits)
{
	AudioFrame f;
	EXPECT_DEATH(f.mutable_data(7681, 1),
		     "# Check failed: total_samples <= data_\\.size\\(\\)");
	EXPECT_DEATH(
	    f.mutable_data(10, 17),
	    "# Check failed: num_channels <= kMaxNumberOfAudioChannels");
}

} // namespace
} // namespace orkiv::neteq
