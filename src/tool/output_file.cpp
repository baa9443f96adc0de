#include "output_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "native_path.h"

namespace {

// True when `path` reaches the same file as `input.path`.
bool IsInput(const char* path, const InputFile& input) {
  if (input.path == nullptr) return false;
  std::error_code error;
  return std::filesystem::equivalent(NativePath(path), NativePath(input.path), error) && !error;
}

// After a failed write in place: cuts the file back to the `written` bytes, or, where the
// file system refuses that, to nothing.
void CutBack(const char* path, std::uintmax_t written) {
  std::error_code error;
  std::filesystem::resize_file(NativePath(path), written, error);
  if (!error) return;
  std::FILE* out = std::fopen(path, "wb");
  if (out != nullptr) std::fclose(out);
}

}  // namespace

bool IsFifo(const char* path) {
  std::error_code error;
  return std::filesystem::is_fifo(NativePath(path), error) && !error;
}

InputFile DescribeInput(const char* path) {
  InputFile input;
  input.path = path;
  std::error_code error;
  input.size = std::filesystem::file_size(NativePath(path), error);
  input.sizeKnown = !error;
  return input;
}

OutputResult OpenOutputFile(const char* path, const InputFile& input, int64_t size,
                            OutputFile* file) {
  *file = OutputFile();
  // One look at the name in the common case: a regular file, or none.
  std::error_code error;
  const std::uintmax_t length = std::filesystem::file_size(NativePath(path), error);
  const bool regular = !error;
  if (regular) {
    // Two names of one file give one size: only a file of the input's size needs the test
    // of identity.
    if ((!input.sizeKnown || length == input.size) && IsInput(path, input)) {
      return {OutputStatus::kIsInput, 0};
    }
  } else if (error != std::errc::no_such_file_or_directory) {
    if (IsFifo(path)) return {OutputStatus::kIsFifo, 0};
    if (IsInput(path, input)) return {OutputStatus::kIsInput, 0};  // a device, say
  }

  // Truncating a file makes the file system free and allocate its blocks anew; a regular file
  // no longer than the output is overwritten in place ("r+b") instead. Anything else, and a
  // file that "r+b" cannot open (one that may be written but not read), gets "wb".
  const bool inPlace = regular && size >= 0 && length <= static_cast<std::uintmax_t>(size);
  std::FILE* stream = inPlace ? std::fopen(path, "r+b") : nullptr;
  if (stream == nullptr) {
    errno = 0;
    stream = std::fopen(path, "wb");
  }
  if (stream == nullptr) return {OutputStatus::kNotCreated, errno != 0 ? errno : EIO};
  // Unbuffered, so that what fwrite counts as written is what reached the file, and a block
  // written in one call is not copied.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  file->path = path;
  file->stream = stream;
  file->inPlace = inPlace;
  return {OutputStatus::kWritten, 0};
}

bool WriteOutputPiece(OutputFile* file, const uint8_t* data, size_t size) {
  if (file->error != 0) return false;
  if (size == 0) return true;
  errno = 0;
  const size_t wrote = std::fwrite(data, 1, size, file->stream);
  file->written += wrote;
  if (wrote != size) file->error = errno != 0 ? errno : EIO;
  return file->error == 0;
}

OutputResult CloseOutputFile(OutputFile* file) {
  errno = 0;
  const bool closed = std::fclose(file->stream) == 0;
  file->stream = nullptr;
  if (file->error == 0 && !closed) file->error = errno != 0 ? errno : EIO;
  if (file->error == 0) return {OutputStatus::kWritten, 0};
  // Past the bytes written a file overwritten in place still holds its earlier bytes.
  if (file->inPlace) CutBack(file->path, file->written);
  return {OutputStatus::kNotWritten, file->error};
}

OutputResult WriteOutputFile(const char* path, const InputFile& input, const uint8_t* data,
                             size_t size) {
  OutputFile file;
  const OutputResult opened = OpenOutputFile(path, input, static_cast<int64_t>(size), &file);
  if (opened.status != OutputStatus::kWritten) return opened;
  WriteOutputPiece(&file, data, size);
  return CloseOutputFile(&file);
}
