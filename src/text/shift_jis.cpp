#include "shift_jis.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace d88text {

namespace {

#include "cp932_table.inc"

constexpr uint8_t kFirstLead = 0x81;
constexpr uint8_t kLastLead = 0xFC;
constexpr uint8_t kFirstKatakana = 0xA1;  // U+FF61, half-width ideographic full stop
constexpr uint8_t kLastKatakana = 0xDF;   // U+FF9F, half-width semi-voiced sound mark
constexpr uint32_t kKatakanaBase = 0xFF61;

// The UTF-16 unit of the pair `lead`, `trail`, 0 when CP932 maps it to no shown character.
uint16_t TwoByteCode(uint8_t lead, uint8_t trail) {
  if (lead < kFirstLead || lead > kLastLead) return 0;
  const int row = kCp932RowOfLead[lead - kFirstLead];
  // Trail bytes 0x40-0x7E, then 0x80-0xFC: 0x7F cannot follow a lead byte.
  int column = -1;
  if (trail >= 0x40 && trail <= 0x7E) {
    column = trail - 0x40;
  } else if (trail >= 0x80 && trail <= 0xFC) {
    column = trail - 0x80 + (0x7E - 0x40 + 1);
  }
  if (row == 0 || column < 0) return 0;
  return kCp932Rows[row - 1][column];
}

bool IsLead(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsTrail(uint8_t byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

void AppendUtf8(uint32_t code, std::string& text) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void AppendEscape(uint8_t byte, std::string& text) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  text += escape;
}

}  // namespace

std::string ShiftJisToPrintableUtf8(const uint8_t* data, size_t size) {
  std::string text;
  size_t at = 0;
  while (at < size) {
    const uint8_t byte = data[at];
    if (byte >= 0x20 && byte <= 0x7E) {
      text += static_cast<char>(byte);
      at += 1;
    } else if (byte >= kFirstKatakana && byte <= kLastKatakana) {
      AppendUtf8(kKatakanaBase + (byte - kFirstKatakana), text);
      at += 1;
    } else if (IsLead(byte) && at + 1 < size && IsTrail(data[at + 1])) {
      const uint16_t code = TwoByteCode(byte, data[at + 1]);
      if (code != 0) {
        AppendUtf8(code, text);
      } else {
        AppendEscape(byte, text);
        AppendEscape(data[at + 1], text);
      }
      at += 2;
    } else {
      AppendEscape(byte, text);
      at += 1;
    }
  }
  return text;
}

}  // namespace d88text
