/**
 * @file field_trial_parser.h  Settings from a field-trial text
 *
 * A trial text is a comma-separated list of key:value items. The parser is
 * given, per key, the settings field it fills and the field's type; the
 * fields already hold their defaults. Unknown keys, malformed items and
 * refused values are skipped silently, so the defaults stay.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orkiv::neteq
{

class FieldTrialParser
{
      public:
	using Field =
	    std::variant<bool *, int *, double *, std::optional<int> *,
			 std::optional<double> *>;
	struct Entry {
		std::string key;
		Field field;
	};

	explicit FieldTrialParser(std::vector<Entry> entries)
	    : entries_(std::move(entries))
	{
	}

	/** Applies the items of @p text from left to right. */
	void Parse(std::string_view text) const;

	/* The typed value parsers; nullopt refuses the text. */
	static std::optional<bool> ParseBool(std::string_view value);
	static std::optional<int> ParseInt(std::string_view value);
	static std::optional<double> ParseDouble(std::string_view value);

      private:
	std::vector<Entry> entries_;
};

} // namespace orkiv::neteq
