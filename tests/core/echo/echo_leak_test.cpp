/* The hold on what the canceller lets through of the echo, block by block:
 * the filter's output as a judge of the near user while the filter finds
 * a new path */
#include <gtest/gtest.h>

#include <math.h>
#include <random>

#include <re.h>
#include "audio/audio.h"
#include "echo/echo_int.h"

namespace {

/* The microphone of the far end's talk: -25 dBFS with its pauses between
   words (8 blocks in 40) in a quiet room */
float talk(int k, float wobble)
{
	return k % 40 >= 32 ? -75.0f : -25.0f + wobble;
}

/* One captured block up to the glue's two judges: the microphone at
   in_db heard against the echo's expected level echo_db, then the
   filter's output judged with the filter taking `taken` dB. Whether that
   hears the near user. */
bool judges(EchoLeak &leak, float in_db, float echo_db, float taken)
{
	const struct echo_far far = {true, 5000};
	struct echo_linear lin;
	lin.valid = true;
	lin.in_db = in_db;
	lin.lin_db = in_db - taken;
	(void)leak.hear(in_db, true, echo_db, false, far);
	return leak.listen(lin, far);
}

/* The block on through the hold, the suppressor leaving it at out_db:
   the gain the hold gives */
float block(EchoLeak &leak, float in_db, float echo_db, float taken,
	    float out_db)
{
	/* the room: quiet between the far end's words */
	if (in_db < -60) {
		taken = 0;
		out_db = in_db;
	}
	const bool lin_near = judges(leak, in_db, echo_db, taken);
	return leak.judge(in_db, out_db, true, lin_near, {true, 5000});
}

/* The block as far as the filter's output standing in at a phrase's
   start: the share of the filter's output (1 where it stands in for the
   suppressor's output, held_db) */
float start(EchoLeak &leak, float in_db, float echo_db, float taken,
	    float held_db)
{
	(void)judges(leak, in_db, echo_db, taken);
	return leak.onset(in_db - taken, held_db);
}

/* The far end talks alone, the filter taking 20 dB of its echo */
void far_alone(EchoLeak &leak, int blocks)
{
	for (int k = 0; k < blocks; k++)
		(void)start(leak, talk(k, (float)(k % 5) - 2.0f), -24,
			    talk(k, 0) < -60 ? 0 : 20.0f + (float)(k % 3), -90);
}

/* The far end talks on and nobody near the phone does. The filter had the
   path (25 dB of the echo); the path steps. While the filter finds the new
   one its grip comes back over seconds, and at many of the far end's
   syllables it takes next to nothing: such blocks were taken for the near
   user's, and the hold let the suppressor's misses through whole, 20-38
   dB down, for seconds after a step through a PulseAudio loop-back. Now
   the hold keeps them down while the filter relearns; once it has the
   path again, a near voice under the echo's level shows in its output
   from its first block, as before the step. */
TEST(EchoLeak, AFilterFindingANewPathIsNotTakenForTheNearUser)
{
	EchoLeak leak;
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> wobble(-2.0f, 2.0f);

	for (int k = 0; k < 500; k++)
		block(leak, talk(k, wobble(rng)), -24, 25 + wobble(rng), -90);
	leak.path_changed();

	/* 7 s: the grip back from 5 dB to 25, every sixth block a syllable
	   it misses (2 dB); the suppressor leaves such blocks 15 dB down */
	int passed = 0;
	for (int k = 0; k < 700; k++) {
		const float grip = 5 + 20 * std::min(1.0f, k / 300.0f);
		const float in = talk(k, wobble(rng));
		const bool miss = k % 6 == 0 && in > -60;
		const float g = block(leak, in, -24,
				      miss ? 2 : grip + wobble(rng),
				      miss ? in - 15 : -90);
		if (miss && g >= 1.0f)
			passed++;
	}
	EXPECT_EQ(0, passed) << "misses of a relearning filter let through";

	/* the path learnt again: the far end alone for 4 s more, then a near
	   phrase 3 dB under the echo (the filter takes 3-5 dB of the two) */
	for (int k = 0; k < 400; k++)
		block(leak, talk(k, wobble(rng)), -24, 25 + wobble(rng), -90);
	for (int k = 0; k < 30; k++) {
		const float g = block(leak, -23.2f, -24, 4 + wobble(rng) / 2,
				      -31);
		EXPECT_FLOAT_EQ(1.0f, g) << "near voice held at block " << k;
	}
}

/* While the filter relearns, a near voice over the echo's level is still
   heard by the microphone's, and passes */
TEST(EchoLeak, ANearVoiceOverTheEchoPassesWhileTheFilterRelearns)
{
	EchoLeak leak;

	for (int k = 0; k < 500; k++)
		block(leak, talk(k, 0), -24, 25, -90);
	leak.path_changed();
	for (int k = 0; k < 100; k++)
		block(leak, talk(k, 0), -24, 10, -90);
	for (int k = 0; k < 30; k++)
		EXPECT_FLOAT_EQ(1.0f, block(leak, -17, -24, 2, -22))
			<< "at block " << k;
}

/* The suppressor holds the first blocks of a phrase started over the far
   end's talk until it finds the near user dominant (through a PulseAudio
   loop-back 80-140 ms, 40-60 dB down); where the filter's output and the
   microphone both hear the near user, the filter's output stands in for
   those blocks. Not where only the filter's output hears something: it
   misses some of the far end's syllables as well, and standing in there
   let that echo through 0-12 dB down; nor after the far end's blocks
   came late, where the microphone stands over the echo the played levels
   explain and the filter's output holds the echo of what the canceller
   never saw. */
TEST(EchoLeak, APhraseStartHeldBySuppressorPassesWhereBothJudgesHearIt)
{
	/* a phrase over the echo (-20 dBFS at the microphone, the echo's
	   expected -24): the filter takes 1 dB of it, the suppressor holds
	   its first 10 blocks 60 dB down and then lets it pass */
	{
		EchoLeak leak;
		far_alone(leak, 500);
		int in = 0, after = 0;
		for (int k = 0; k < 30; k++) {
			const float share = start(leak, -20, -24, 1,
						  k < 10 ? -80 : -22);
			(k < 10 ? in : after) += share > 0;
		}
		EXPECT_EQ(10, in) << "held blocks the filter's output had";
		EXPECT_EQ(0, after) << "blocks the suppressor let through";
	}
	/* the far end alone, the filter missing every sixth syllable (2 dB
	   of it), the suppressor holding the misses: the microphone at the
	   echo's level */
	{
		EchoLeak leak;
		far_alone(leak, 500);
		int stood = 0;
		for (int k = 0; k < 1000; k++) {
			const float in = talk(k, (float)(k % 5) - 2.0f);
			const bool miss = k % 6 == 0 && in > -60;
			stood += start(leak, in, -24, miss ? 2 : 20,
				       miss ? in - 20 : -90) > 0;
		}
		EXPECT_EQ(0, stood) << "the filter's misses stood in";
	}
	/* the far end's blocks came late: the speaker played what the
	   canceller never saw, the filter takes nothing of it and the
	   microphone stands 6 dB over the echo the played levels explain;
	   a near phrase 3 s later stands in again */
	{
		EchoLeak leak;
		far_alone(leak, 500);
		leak.reference_gap();
		int stood = 0;
		for (int k = 0; k < 40; k++)
			stood += start(leak, -24, -30, 0, -70) > 0;
		EXPECT_EQ(0, stood) << "the unseen echo stood in";
		far_alone(leak, 300);
		int phrase = 0;
		for (int k = 0; k < 10; k++)
			phrase += start(leak, -20, -24, 1, -80) > 0;
		EXPECT_EQ(10, phrase) << "a phrase's start after the gap";
	}
}

}
