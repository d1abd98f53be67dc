/**
 * @file diag_test.cpp  Diagnostics: meter levels, the test tone, the test
 * call's duration and the names an attachment may have
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string>
#include <vector>
#include "diag/diag.h"


TEST(DiagMeter, LevelsOfASineAndOfSilence)
{
	/* a sine at -20 dBFS: peak 3277, RMS 3 dB below the peak */
	const double amp = 32768 * pow(10, -20 / 20.0);
	double sum = 0, rms, peak;
	uint32_t top = 0;

	for (int i = 0; i < 4800; i++) {
		const double x = round(amp * sin(2 * M_PI * 1000 * i / 48000));
		sum += x * x;
		if (fabs(x) > top)
			top = (uint32_t)fabs(x);
	}
	diag_meter_levels(sum, 4800, top, &rms, &peak);
	EXPECT_NEAR(-23.0, rms, 0.2);
	EXPECT_NEAR(-20.0, peak, 0.2);
	/* one decimal, rounded down */
	EXPECT_DOUBLE_EQ(floor(rms * 10) / 10, rms);

	/* zeros: -120 for both, never minus infinity */
	diag_meter_levels(0, 4800, 0, &rms, &peak);
	EXPECT_EQ(-120, rms);
	EXPECT_EQ(-120, peak);
	EXPECT_TRUE(isfinite(rms));

	/* nothing measured */
	diag_meter_levels(0, 0, 0, &rms, &peak);
	EXPECT_EQ(-120, rms);

	/* full scale */
	diag_meter_levels(32768.0 * 32768.0 * 10, 10, 32768, &rms, &peak);
	EXPECT_DOUBLE_EQ(0, rms);
	EXPECT_DOUBLE_EQ(0, peak);
}


TEST(DiagTone, SineWithLinearFades)
{
	std::vector<int16_t> v(2 * 48000);
	int top = 0, crossings = 0;

	diag_tone_build(v.data(), v.size());

	EXPECT_EQ(0, v.front());
	for (size_t i = 0; i < v.size(); i++) {
		top = std::max(top, abs((int)v[i]));
		if (i && v[i - 1] < 0 && v[i] >= 0)
			++crossings;
	}
	EXPECT_EQ(8192, top);
	EXPECT_NEAR(2000, crossings, 2);

	/* within the fade-in the envelope grows: the peak of the first
	   period is small, that of a period around sample 480 about half */
	int early = 0, mid = 0, late = 0;
	for (size_t i = 0; i < 48; i++)
		early = std::max(early, abs((int)v[i]));
	for (size_t i = 456; i < 504; i++)
		mid = std::max(mid, abs((int)v[i]));
	for (size_t i = v.size() - 48; i < v.size(); i++)
		late = std::max(late, abs((int)v[i]));
	EXPECT_LT(early, 500);
	EXPECT_NEAR(4096, mid, 300);
	EXPECT_LT(late, 500);
	EXPECT_EQ(0, v.back());
}


TEST(DiagCall, Duration)
{
	static const struct {
		int64_t in;
		bool given;
		uint32_t out;
	} cases[] = {
		{0, false, 10}, {0, true, 3}, {1, true, 3}, {2, true, 3},
		{-5, true, 3}, {3, true, 3}, {30, true, 30}, {60, true, 60},
		{61, true, 60}, {500, true, 60},
	};

	for (const auto &c : cases)
		EXPECT_EQ(c.out, diag_call_seconds(c.in, c.given)) << c.in;
}


TEST(DiagUpload, AttachmentNames)
{
	static const struct {
		const char *name;
		bool ok;
	} cases[] = {
		{"screen.png", true}, {"voice-1.m4a", true}, {"a_b~c", true},
		{"", false}, {".", false}, {"..", false}, {"a/b", false},
		{"a\\b", false}, {"a?b", false}, {"a#b", false},
		{"a%2Fb", false}, {"a b", false}, {"a\rb", false},
		{"a\nb", false}, {"a\tb", false}, {"a\x01" "b", false},
		{"a\x7f", false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(c.ok, diag_attachment_name_ok(c.name)) << c.name;
	EXPECT_FALSE(diag_attachment_name_ok(NULL));
}
