#include "console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#endif

namespace d88tool {

#ifdef _WIN32

namespace {

constexpr int kStdoutFd = 1;
constexpr int kStderrFd = 2;
constexpr unsigned kPipeSize = 1 << 16;

struct Pump {
  HANDLE console;
  int pipeRead;
};

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// How many bytes at the start of `bytes` end on a whole UTF-8 sequence: an incomplete
// sequence at the end waits for the next read.
size_t WholeSequences(const std::string& bytes) {
  const size_t size = bytes.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

void WriteWide(HANDLE console, const char* bytes, size_t size) {
  if (size == 0) return;
  const int length = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), nullptr, 0);
  if (length <= 0) return;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), wide.data(), length);
  DWORD written = 0;
  WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

DWORD WINAPI PumpToConsole(void* parameter) {
  const Pump pump = *static_cast<Pump*>(parameter);
  delete static_cast<Pump*>(parameter);
  std::string pending;
  char chunk[4096];
  for (;;) {
    const int got = _read(pump.pipeRead, chunk, sizeof chunk);
    if (got <= 0) break;
    pending.append(chunk, static_cast<size_t>(got));
    const size_t whole = WholeSequences(pending);
    WriteWide(pump.console, pending.data(), whole);
    pending.erase(0, whole);
  }
  WriteWide(pump.console, pending.data(), pending.size());
  return 0;
}

}  // namespace

ConsoleText::ConsoleText() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const bool outIsConsole = IsConsole(out);
  const bool errIsConsole = IsConsole(err);
  if (!outIsConsole && !errIsConsole) return;
  int fds[2];
  // The writing end in text mode, as the console's own descriptors: each \n reaches the
  // console as \r\n. The reading end passes the bytes as they are.
  if (_pipe(fds, kPipeSize, _O_TEXT) != 0) return;
  _setmode(fds[0], _O_BINARY);
  // A handle of the pump's own: moving the descriptors closes the ones they held.
  HANDLE console = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), outIsConsole ? out : err, GetCurrentProcess(), &console,
                      0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
    _close(fds[0]);
    _close(fds[1]);
    return;
  }
  Pump* pump = new Pump{console, fds[0]};  // the thread's from here on
  const HANDLE thread = CreateThread(nullptr, 0, PumpToConsole, pump, 0, nullptr);
  if (thread == nullptr) {
    delete pump;
    CloseHandle(console);
    _close(fds[0]);
    _close(fds[1]);
    return;
  }
  if (outIsConsole) _dup2(fds[1], kStdoutFd);
  if (errIsConsole) _dup2(fds[1], kStderrFd);
  _close(fds[1]);
  console_ = console;
  thread_ = thread;
  pipeRead_ = fds[0];
}

ConsoleText::~ConsoleText() {
  if (thread_ == nullptr) return;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // The pipe's last writers close: the thread reads to its end and stops.
  _close(kStdoutFd);
  _close(kStderrFd);
  WaitForSingleObject(static_cast<HANDLE>(thread_), INFINITE);
  CloseHandle(static_cast<HANDLE>(thread_));
  CloseHandle(static_cast<HANDLE>(console_));
  _close(pipeRead_);
}

#else

ConsoleText::ConsoleText() = default;

#endif

}  // namespace d88tool
