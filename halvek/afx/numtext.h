// Number texts of the dialog's edit boxes: pure, no platform calls.
#pragma once

#include <cstdint>
#include <string>

// Only decimal digits, at least one, at most 18446744073709551615.
bool ParseUnsignedDecimal(const std::string& text, std::uint64_t& value);
