// What a name of the completion-tool input may be: a symbol, a variable or a
// state is a run of the bytes [A-Za-z0-9_]; names are separated by blanks
// (spaces, tabs and carriage returns) and line feeds. A symbol may not be
// made of digits only: such a word is a number (an arity, a rule number, a
// bound of a state range).
#ifndef VELOR_COMPLETION_FORMAT_NAMES_H_
#define VELOR_COMPLETION_FORMAT_NAMES_H_

#include <string_view>

namespace velor::completion_format {

// The bytes of names and the blanks, one table entry per byte value, so that
// the scans of a large text test a byte with one load.
struct ByteClasses {
  bool name[256] = {};
  bool blank[256] = {};
  constexpr ByteClasses() {
    for (int c = '0'; c <= '9'; ++c) name[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) name[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) name[c] = true;
    name[static_cast<unsigned char>('_')] = true;
    blank[static_cast<unsigned char>(' ')] = true;
    blank[static_cast<unsigned char>('\t')] = true;
    blank[static_cast<unsigned char>('\r')] = true;
  }
};
inline constexpr ByteClasses kByteClasses;

inline bool is_name_byte(char c) { return kByteClasses.name[static_cast<unsigned char>(c)]; }

// A blank inside a line (a line feed is not one).
inline bool is_blank(char c) { return kByteClasses.blank[static_cast<unsigned char>(c)]; }

// Whether `s` is a number: one digit or more, and nothing else.
inline bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether `s` may name a symbol: a name that is not a number.
inline bool is_symbol_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_name_byte(c)) return false;
  }
  return !all_digits(s);
}

}  // namespace velor::completion_format

#endif  // VELOR_COMPLETION_FORMAT_NAMES_H_
