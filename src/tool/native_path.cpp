#include "native_path.h"

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>

namespace {

// The characters of `name` in the ANSI code page, as the C library reads it.
std::wstring WideName(const char* name) {
  const int length = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (length <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length - 1));  // the terminating zero
  return wide;
}

// The Japanese code page, CP932.
constexpr UINT kJapaneseCodePage = 932;

}  // namespace
#endif

std::filesystem::path NativePath(const char* name) {
#ifdef _WIN32
  return std::filesystem::path(WideName(name));
#else
  return std::filesystem::path(name);
#endif
}

std::string MessageName(const char* name) {
#ifdef _WIN32
  const std::wstring wide = WideName(name);
  if (wide.empty()) return std::string(name);
  const int wideLength = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(kJapaneseCodePage, 0, wide.data(), wideLength, nullptr, 0,
                                         nullptr, nullptr);
  if (length <= 0) return std::string(name);
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(kJapaneseCodePage, 0, wide.data(), wideLength, text.data(), length, nullptr,
                      nullptr);
  return text;
#else
  return std::string(name);
#endif
}
