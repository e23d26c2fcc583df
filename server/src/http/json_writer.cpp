#include "http/json_writer.hpp"

#include <cstdint>
#include <cstring>

namespace solva::http {

namespace {

// Whether any of eight bytes is below 0x20, a quote or a backslash: the usual zero-byte test (exact about
// whether any byte matches, which is all that is asked) on the word and on its copies xor-ed with '"' and '\'.
bool needs_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
  bool control = ((word - ones * 0x20) & ~word & highs) != 0;
  return control || has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\'));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending stretch that needs no escaping
  std::size_t i = 0;
  // Most text needs no escaping: skip it eight bytes at a time.
  for (;;) {
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (needs_escape(word)) break;
      i += 8;
    }
    if (i >= text.size()) break;
    // Look at the next bytes one by one, up to the end of this word.
    const std::size_t stop = std::min(text.size(), i + 8);
    for (; i < stop; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out.append(text.substr(run, i - run));
      run = i + 1;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
      }
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

}  // namespace solva::http
