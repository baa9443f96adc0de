// d88tool's text on a Windows console.

#ifndef D88CUT_D88TOOL_CONSOLE_H_
#define D88CUT_D88TOOL_CONSOLE_H_

namespace d88tool {

// While it lives, standard output and standard error that are a Windows console show
// d88tool's UTF-8 text as characters, whatever the console's code page: their bytes go
// through a pipe to a thread that writes them with the console's wide-character call, in the
// order they were written. Output redirected to a file or a pipe is left alone and stays
// UTF-8 bytes. Elsewhere it does nothing. Construct one at the start of main, before any
// output; its destruction writes out what is left.
class ConsoleText {
 public:
  ConsoleText();
#ifdef _WIN32
  ~ConsoleText();
#else
  ~ConsoleText() = default;
#endif

  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;

 private:
#ifdef _WIN32
  void* console_ = nullptr;  // the pump's handle of the console
  void* thread_ = nullptr;
  int pipeRead_ = -1;
#endif
};

}  // namespace d88tool

#endif  // D88CUT_D88TOOL_CONSOLE_H_
