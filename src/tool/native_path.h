// File names from the command line as std::filesystem takes them.

#ifndef D88CUT_TOOL_NATIVE_PATH_H_
#define D88CUT_TOOL_NATIVE_PATH_H_

#include <filesystem>
#include <string>

// The path that `name` names when it is given to std::fopen. On Windows the C library reads a
// narrow name in the ANSI code page, which the programs' manifest makes UTF-8, while
// std::filesystem would read it in the C locale and miss every name outside ASCII; this
// reads it as the C library does. Elsewhere the bytes are the path as they are. Never throws.
std::filesystem::path NativePath(const char* name);

// `name`, as given on the command line, in the bytes that d88cut's Shift_JIS messages show
// it in. On Windows, where the command line arrives in the ANSI code page (UTF-8 with the
// manifest), the name in code page 932, characters it lacks as '?': on a Japanese system the
// bytes the command line held before the manifest. Elsewhere the bytes as they are.
std::string MessageName(const char* name);

#endif  // D88CUT_TOOL_NATIVE_PATH_H_
