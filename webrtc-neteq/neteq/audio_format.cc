/**
 * @file audio_format.cc  Audio format comparison
 */
#include "neteq/audio_format.h"

namespace orkiv::neteq
{

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++) {
		char x = a[i], y = b[i];
		if (x >= 'A' && x <= 'Z')
			x = static_cast<char>(x - 'A' + 'a');
		if (y >= 'A' && y <= 'Z')
			y = static_cast<char>(y - 'A' + 'a');
		if (x != y)
			return false;
	}
	return true;
}

bool AudioFormatSpec::operator==(const AudioFormatSpec &o) const
{
	return EqualsIgnoringCase(name, o.name) &&
	       clockrate_hz == o.clockrate_hz &&
	       num_channels == o.num_channels && parameters == o.parameters;
}

} // namespace orkiv::neteq
