/**
 * @file field_trial_parser_test.cc  Settings from field-trial texts
 */
#include "neteq/field_trial_parser.h"

#include <gtest/gtest.h>

#include <optional>

namespace orkiv::neteq
{
namespace
{

/* The delay manager's and the packet buffer's settings with defaults. */
struct Settings {
	double quantile = 0.95;
	double forget_factor = 0.983;
	// An optional setting can be switched off by a key with an empty value: "start_forget_weight:"
	// gives nullopt, not the default of 2.
	std::optional<double> start_forget_weight = 2;
	std::optional<int> resample_interval_ms = 500;
	bool use_reorder_optimizer = true;
	double reorder_forget_factor = 0.9993;
	int ms_per_loss_percent = 20;
	int start_delay_ms = 80;
	bool enabled = false;
	int target_level_threshold_ms = 600;
	double target_level_multiplier = 1.0;

	// Each key is paired with a pointer to a member, and the member's type decides how the text is
	// read. The parser writes straight into this object, so a key that is absent or has a bad
	// value leaves the default standing.
	void Parse(const char *text)
	{
		FieldTrialParser(
		    {
			{"quantile", &quantile},
			{"forget_factor", &forget_factor},
			{"start_forget_weight", &start_forget_weight},
			{"resample_interval_ms", &resample_interval_ms},
			{"use_reorder_optimizer", &use_reorder_optimizer},
			{"reorder_forget_factor", &reorder_forget_factor},
			{"ms_per_loss_percent", &ms_per_loss_percent},
			{"start_delay_ms", &start_delay_ms},
			{"enabled", &enabled},
			{"target_level_threshold_ms",
			 &target_level_threshold_ms},
			{"target_level_multiplier", &target_level_multiplier},
		    })
		    .Parse(text);
	}
};

// Each row spells out the expected value of all these settings, so a key that spills into another
// one is caught too.
struct Case {
	const char *text;
	int start_delay_ms;
	bool enabled;
	int threshold;
	double quantile;
	std::optional<double> start_forget_weight;
	std::optional<int> resample_interval_ms;
};

// Entries are split at commas and handled one by one. A bad, empty or unknown entry is skipped
// without stopping the rest. Of repeated keys the last valid one wins: 10 then 20 gives 20, but 10
// then "bad" stays 10. Keys are case-sensitive.
TEST(FieldTrialParser, CaseTable)
{
	// Numbers are read from the front: "12x" gives 12, "x12" nothing. 2147483647 is still
	// accepted, while one more overflows int and keeps the default. A percent sign divides by 100,
	// so "0.5 %" is 0.005. Booleans accept "1" and "true" in lower case, and a key without a colon
	// has no effect.
	const Case cases[] = {
	    {"", 80, false, 600, 0.95, 2, 500},
	    {"start_delay_ms:120", 120, false, 600, 0.95, 2, 500},
	    {"start_delay_ms:12x", 12, false, 600, 0.95, 2, 500},
	    {"start_delay_ms:x12", 80, false, 600, 0.95, 2, 500},
	    {"start_delay_ms:99999999999", 80, false, 600, 0.95, 2, 500},
	    {"start_delay_ms: -7", -7, false, 600, 0.95, 2, 500},
	    {"start_delay_ms:2147483647", 2147483647, false, 600, 0.95, 2, 500},
	    {"start_delay_ms:2147483648", 80, false, 600, 0.95, 2, 500},
	    {"enabled", 80, false, 600, 0.95, 2, 500},
	    {"enabled:1", 80, true, 600, 0.95, 2, 500},
	    {"enabled:true", 80, true, 600, 0.95, 2, 500},
	    {"enabled:TRUE", 80, false, 600, 0.95, 2, 500},
	    {"enabled:yes", 80, false, 600, 0.95, 2, 500},
	    {"quantile:90%", 80, false, 600, 0.9, 2, 500},
	    {"quantile:0.5 %", 80, false, 600, 0.005, 2, 500},
	    {"quantile:0.5", 80, false, 600, 0.5, 2, 500},
	    {"quantile:abc", 80, false, 600, 0.95, 2, 500},
	    {"Quantile:0.5", 80, false, 600, 0.95, 2, 500},
	    {"start_forget_weight:", 80, false, 600, 0.95, std::nullopt, 500},
	    {"start_forget_weight:3.5", 80, false, 600, 0.95, 3.5, 500},
	    {"resample_interval_ms:", 80, false, 600, 0.95, 2, std::nullopt},
	    {"resample_interval_ms:x", 80, false, 600, 0.95, 2, 500},
	    {"enabled,target_level_threshold_ms:300", 80, false, 300, 0.95, 2,
	     500},
	    {"enabled:1,target_level_threshold_ms:300", 80, true, 300, 0.95, 2,
	     500},
	    {"start_delay_ms:10,start_delay_ms:20", 20, false, 600, 0.95, 2,
	     500},
	    {"start_delay_ms:10,start_delay_ms:bad", 10, false, 600, 0.95, 2,
	     500},
	    {":5,,unknown:1,start_delay_ms:30", 30, false, 600, 0.95, 2, 500},
	    {"start_delay_ms:40,", 40, false, 600, 0.95, 2, 500},
	};
	for (const Case &c : cases) {
		// A fresh object for each row, so no value carries over from the row before.
		Settings s;
		s.Parse(c.text);
		SCOPED_TRACE(c.text);
		EXPECT_EQ(s.start_delay_ms, c.start_delay_ms);
		EXPECT_EQ(s.enabled, c.enabled);
		EXPECT_EQ(s.target_level_threshold_ms, c.threshold);
		// Compared with a small tolerance, since a percentage goes through arithmetic that need
		// not give the exact bits of the literal.
		EXPECT_DOUBLE_EQ(s.quantile, c.quantile);
		EXPECT_EQ(s.start_forget_weight, c.start_forget_weight);
		EXPECT_EQ(s.resample_interval_ms, c.resample_interval_ms);
		/* Untouched settings keep their defaults. */
		EXPECT_DOUBLE_EQ(s.forget_factor, 0.983);
		EXPECT_EQ(s.ms_per_loss_percent, 20);
	}
}

} // namespace
} // namespace orkiv::neteq
