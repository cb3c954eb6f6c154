// verpath: whether the platform's version functions, given a file's name,
// read the file that CreateFileW opens under that name. No platform calls.
#pragma once

// Windows drops the dots and spaces that end a path's components, unless the
// path is in the \\?\ form: CreateFileW then opens "prog.exe." exactly, while
// the version functions, which make a full path of the name first, read
// "prog.exe". True for a \\?\ name in which any component ends in a dot or
// a space: its version block may be another file's. Any other name names
// the same file for both.
bool VersionFunctionsMayReadAnotherFile(const wchar_t* name);
