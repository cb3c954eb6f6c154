// Path texts of the two files: the same-file check and the extended-length
// form of a long path. Pure, no platform calls; a path is the user's own
// UTF-16 text, never converted through a code page.
#pragma once

#include <cstddef>
#include <string>

// The system opens a path of this many characters or more only in its
// extended-length form: MAX_PATH (260) counts the terminating null.
constexpr std::size_t LONG_PATH_CHARS = 260;

// Equal paths without regard to the case of ASCII letters; nothing else is
// normalised (no other letters, no "..", no slashes).
bool SamePathText(const std::wstring& a, const std::wstring& b);

// Whether the path is in the extended-length ("\\?\") form, which the
// system takes as the exact name: no trailing dot or space dropped, no "."
// or ".." resolved.
bool IsExtendedLengthPath(const std::wstring& path);

// The extended-length form of a full path: "\\?\C:\..." for a drive path,
// "\\?\UNC\server\share\..." for a UNC path. A path already in the "\\?\"
// or device ("\\.\") form, or of any other shape, is returned as it is.
// The path must already be whole (no "." or ".." steps, backslashes only):
// the system takes the extended form literally.
std::wstring ExtendedLengthPath(const std::wstring& fullPath);
