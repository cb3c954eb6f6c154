// Number texts of the dialog's edit boxes: pure, no platform calls. The
// framework's data exchange reads the four number boxes with it.
#pragma once

#include <cstdint>
#include <string>

// Only decimal digits, at least one, at most 18446744073709551615.
bool ParseUnsignedDecimal(const std::string& text, std::uint64_t& value);
