// The text of the message box at the end of a copy. Pure, no platform calls.
#pragma once

#include <cstdint>
#include <string>

// "Success!", or "Failed! rc=N (0xHHHHHHHH)" with the system's error code in
// decimal and as eight upper-case hexadecimal digits.
std::string CopyEndText(bool succeeded, std::uint32_t errorCode);
