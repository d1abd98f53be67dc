/**
 * @file field_trial_parser.cc  Settings from a field-trial text
 */
#include "neteq/field_trial_parser.h"

#include <cstdio>
#include <limits>

namespace orkiv::neteq
{

// The match is exact and case-sensitive: "True", " 1" and an empty text are refused.
std::optional<bool> FieldTrialParser::ParseBool(std::string_view value)
{
	if (value == "true" || value == "1")
		return true;
	if (value == "false" || value == "0")
		return false;
	return std::nullopt;
}

std::optional<int> FieldTrialParser::ParseInt(std::string_view value)
{
	// A string_view need not end in a null character, which sscanf relies on, hence the copy.
	std::string text(value);
	long long v = 0;
	// Leading blanks and trailing text are accepted, so "12ms" yields 12.
	if (sscanf(text.c_str(), "%lld", &v) != 1)
		return std::nullopt;
	// The wider type lets the range be tested before narrowing: 3000000000 is refused instead of
	// wrapping.
	if (v < std::numeric_limits<int>::min() ||
	    v > std::numeric_limits<int>::max())
		return std::nullopt;
	return static_cast<int>(v);
}

std::optional<double> FieldTrialParser::ParseDouble(std::string_view value)
{
	std::string text(value);
	double v = 0;
	// Room for the one character that %1s may store and its terminator.
	char unit[2] = {0, 0};
	int n = sscanf(text.c_str(), "%lf%1s", &v, unit);
	if (n < 1)
		return std::nullopt;
	// "50%" becomes 0.5, while any other trailing character is ignored, so "50x" stays 50.
	if (n == 2 && unit[0] == '%')
		v /= 100;
	return v;
}

namespace
{

void Apply(const FieldTrialParser::Field &field, std::string_view value)
{
	// std::visit needs an overload for each alternative of Field; a new field type does not
	// compile until it has one here.
	struct Visitor {
		std::string_view value;
		void operator()(bool *f) const
		{
			if (auto v = FieldTrialParser::ParseBool(value))
				*f = *v;
		}
		void operator()(int *f) const
		{
			if (auto v = FieldTrialParser::ParseInt(value))
				*f = *v;
		}
		void operator()(double *f) const
		{
			if (auto v = FieldTrialParser::ParseDouble(value))
				*f = *v;
		}
		void operator()(std::optional<int> *f) const
		{
			// For optional fields an empty value clears the setting, whereas an unreadable one
			// leaves it unchanged.
			if (value.empty())
				f->reset();
			else if (auto v = FieldTrialParser::ParseInt(value))
				*f = *v;
		}
		void operator()(std::optional<double> *f) const
		{
			if (value.empty())
				f->reset();
			else if (auto v = FieldTrialParser::ParseDouble(value))
				*f = *v;
		}
	};
	std::visit(Visitor{value}, field);
}

} // namespace

void FieldTrialParser::Parse(std::string_view text) const
{
	size_t pos = 0;
	while (pos < text.size()) {
		size_t value_end = text.find(',', pos);
		if (value_end == std::string_view::npos)
			value_end = text.size();
		/* The colon is searched in the rest of the whole text, so an
		 * item without one ends its key at the comma. */
		size_t colon = text.find(':', pos);
		if (colon == std::string_view::npos)
			colon = text.size();
		size_t key_end = std::min(value_end, colon);
		std::string_view key = text.substr(pos, key_end - pos);
		std::string_view value;
		// True only if the key ended at a colon. Without this test, a last item such as "b" would
		// make substr start beyond the text and throw.
		if (value_end >= key_end + 1)
			value =
			    text.substr(key_end + 1, value_end - key_end - 1);
		if (!key.empty()) {
			for (const Entry &e : entries_) {
				if (e.key == key) {
					Apply(e.field, value);
					// The first entry with the key wins; a repeated key in the text is applied
					// again, so its last accepted value stays.
					break;
				}
			}
		}
		pos = value_end + 1;
	}
}

} // namespace orkiv::neteq
