/*
 * Turns terms of the term store into text, respells numerals as letter names and writes finished
 * text to a file. A term is measured by text_size and then written by write_text into room of
 * exactly that size, so the two walks must agree, branch by branch, on every byte. Each recurses
 * through its own list helper, joined_size or write_joined, for children and arguments. render and
 * str_term do both steps for the caller, while rendered_size and render_to offer them separately
 * to a caller that brings its own buffer.
 */
#include "core/render.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/failure.h"

namespace velor {

namespace {

// The opening of an operator's rendering, its name and "(".
std::string_view operator_word(Kind k) {
  switch (k) {
    case Kind::Pair: return "pair(";
    case Kind::Crypt: return "crypt(";
    case Kind::Scrypt: return "scrypt(";
    case Kind::Apply: return "apply(";
    case Kind::Inv: return "inv(";
    case Kind::Protect: return "protect(";
    case Kind::Agt: return "agt(";
    case Kind::Msg: return "msg(";
    case Kind::Nonce: return "nonce(";
    case Kind::Sk: return "sk(";
    case Kind::Pk: return "pk(";
    case Kind::Nat: return "nat(";
    case Kind::Func: return "func(";
    case Kind::Text: return "text(";
    case Kind::Iknows: return "iknows(";
    case Kind::Xor: return "xor(";
    case Kind::Exp: return "exp(";
    // Kinds that spell their own opening, such as App and NormRule, have no word here. Since each
    // word already holds its "(", the callers count and write only the closing parenthesis.
    default: return "";
  }
}

// The rendering is done in two walks over the term: the first adds up the
// size of its text, the second writes the text into the room made for it, so
// that the output string grows once per term and the names are copied
// without a bounds check each.

// The size of the text of the items of a sequence joined with `sep_size`
// bytes between them.
size_t joined_size(const TermStore& s, std::span<const Term> items, size_t sep_size);

size_t text_size(const TermStore& s, Term t) {
  const Kind k = s.kind(t);
  if (is_atom(k)) return s.name(t).size();
  // The 1 is the "," that write_text passes as separator, and the final 1 is the ")".
  if (is_sequence(k)) return operator_word(k).size() + joined_size(s, s.children(t), 1) + 1;
  if (is_binary_op(k)) {
    return operator_word(k).size() + text_size(s, s.first(t)) + 1 + text_size(s, s.second(t)) +
           1;
  }
  // Arguments after a head are joined with ", ", hence 2: a head f with arguments a and b gives 1
  // + 1 + (2 + 1 + 1) + 1 = 7, the length of "f(a, b)".
  if (has_head(k)) return text_size(s, s.head(t)) + 1 + joined_size(s, s.args(t), 2) + 1;
  switch (k) {
    case Kind::NormRule:
    case Kind::Transition:
      return text_size(s, s.first(t)) + 2 + text_size(s, s.second(t));
    case Kind::CompoundType:
      return 0;
    case Kind::App:
      return s.name(t).size() + 1 + joined_size(s, s.children(t), 1) + 1;
    default:  // the one-field alternatives
      return operator_word(k).size() + text_size(s, s.inner(t)) + 1;
  }
}

size_t joined_size(const TermStore& s, std::span<const Term> items, size_t sep_size) {
  // The empty case is tested first because size() - 1 is unsigned and would wrap around.
  size_t n = items.empty() ? 0 : (items.size() - 1) * sep_size;
  // Atoms are answered here directly, which saves a recursive call for each leaf of a list.
  for (Term t : items) n += is_atom(s.kind(t)) ? s.name(t).size() : text_size(s, t);
  return n;
}

// Copies a text of any size; names are short, and are copied by overlapping
// words rather than by a call.
char* put(char* p, std::string_view text) {
  const char* q = text.data();
  const size_t n = text.size();
  if (n >= 8) {
    if (n > 32) {
      std::memcpy(p, q, n);
      return p + n;
    }
    // For 8 to 32 bytes, whole words are copied while more than 8 bytes remain, then the last 8
    // bytes again from the end. With n = 11, bytes 0 to 7 go first and bytes 3 to 10 second, so
    // nothing is written past p + n, where the room may end.
    for (size_t i = 0; i + 8 < n; i += 8) std::memcpy(p + i, q + i, 8);
    std::memcpy(p + n - 8, q + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(p, q, 4);
    std::memcpy(p + n - 4, q + n - 4, 4);
  } else if (n > 0) {
    // Three stores cover lengths 1 to 3 without a branch: n = 1 writes byte 0 three times, n = 2
    // writes bytes 0, 1 and 1, n = 3 writes bytes 0, 1 and 2.
    p[0] = q[0];
    p[n / 2] = q[n / 2];
    p[n - 1] = q[n - 1];
  }
  return p + n;
}

char* write_text(const TermStore& s, Term t, char* p);

// The length of sep must be the sep_size that text_size gave joined_size for the same kind of
// term.
char* write_joined(const TermStore& s, std::span<const Term> items, std::string_view sep,
                   char* p) {
  bool first = true;
  for (Term t : items) {
    if (!first) p = put(p, sep);
    first = false;
    p = is_atom(s.kind(t)) ? put(p, s.name(t)) : write_text(s, t, p);
  }
  return p;
}

// Writes the text of t at p (text_size(s, t) bytes); returns its end.
char* write_text(const TermStore& s, Term t, char* p) {
  // The tests stand in the same order as in text_size; a kind added or changed in one must be
  // changed in the other, or the text overruns or underfills its room.
  const Kind k = s.kind(t);
  if (is_atom(k)) return put(p, s.name(t));
  if (is_sequence(k)) {
    p = put(p, operator_word(k));
    p = write_joined(s, s.children(t), ",", p);
    *p = ')';
    return p + 1;
  }
  if (is_binary_op(k)) {
    p = put(p, operator_word(k));
    p = write_text(s, s.first(t), p);
    *p++ = ',';
    p = write_text(s, s.second(t), p);
    *p = ')';
    return p + 1;
  }
  if (has_head(k)) {
    p = write_text(s, s.head(t), p);
    *p++ = '(';
    p = write_joined(s, s.args(t), ", ", p);
    *p = ')';
    return p + 1;
  }
  switch (k) {
    case Kind::NormRule:
    case Kind::Transition:
      p = write_text(s, s.first(t), p);
      p = put(p, "->");
      return write_text(s, s.second(t), p);
    case Kind::CompoundType:
      // Nothing is written, matching the size 0, though a list still puts its separators around
      // such an item.
      return p;
    case Kind::App:
      p = put(p, s.name(t));
      *p++ = '(';
      p = write_joined(s, s.children(t), ",", p);
      *p = ')';
      return p + 1;
    default:  // the one-field alternatives
      p = put(p, operator_word(k));
      p = write_text(s, s.inner(t), p);
      *p = ')';
      return p + 1;
  }
}

}  // namespace

size_t rendered_size(const TermStore& s, Term t) { return text_size(s, t); }

// `at` needs room for rendered_size(s, t) bytes; no terminating null is written, and the returned
// end is where the next text can go.
char* render_to(const TermStore& s, Term t, char* at) { return write_text(s, t, at); }

void render(const TermStore& s, Term t, std::string& out) {
  const size_t at = out.size();
  out.resize(at + text_size(s, t));
  // The pointer is taken after the resize, which may move the string's buffer.
  write_text(s, t, out.data() + at);
}

std::string str_term(const TermStore& store, Term t) {
  std::string out;
  render(store, t, out);
  return out;
}

// Gives nothing for any other text, such as "51" or "007". The views point into static tables, so
// they stay valid after the call.
std::optional<std::string_view> numeral_letter_name(std::string_view digits) {
  // The table covers "0" to "9", "00" to "09" and "10" to "50".
  static constexpr std::string_view kOne[10] = {
      "zeros", "un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf"};
  static constexpr std::string_view kLeadingZero[10] = {
      "izero", "iun", "ii", "iiv", "iv", "v", "vi", "vii", "iix", "ix"};
  static constexpr std::string_view kTwo[41] = {
      "dix",    "onze",    "douze",   "treize",  "quatorze", "quinze", "seize",
      "dixsept", "dixhuit", "dixneuf", "vingt",  "xxi",      "xxii",   "xxiiv",
      "xxiv",   "xxv",     "xxvi",    "xxvii",   "xxiix",    "xxix",   "xxx",
      "xxxi",   "xxxii",   "xxxiii",  "xxxiv",   "xxxv",     "xxxvi",  "xxxvii",
      "xxxiix", "xxxix",   "xl",      "xli",     "xlii",     "xliiv",  "xliv",
      "xlv",    "xlvi",    "xlvii",   "iil",     "il",       "l"};
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digits.size() == 1 && digit(digits[0])) return kOne[digits[0] - '0'];
  if (digits.size() != 2 || !digit(digits[0]) || !digit(digits[1])) return std::nullopt;
  const int tens = digits[0] - '0', units = digits[1] - '0';
  // A leading zero has its own table, so that "7" (sept) and "07" (vii) stay different names.
  if (tens == 0) return kLeadingZero[units];
  const int value = 10 * tens + units;
  if (value > 50) return std::nullopt;
  // The table starts at 10, so "50" reads entry 40, the last one.
  return kTwo[value - 10];
}

std::string letter_form(std::string_view name) {
  if (auto l = numeral_letter_name(name)) return std::string(*l);
  // An empty name must be excluded, since find_first_not_of finds nothing in it either and it
  // would become "n". Numerals outside the tables get the prefix, "51" becoming "n51"; other names
  // come back unchanged.
  const bool digits = !name.empty() && name.find_first_not_of("0123456789") == name.npos;
  return digits ? "n" + std::string(name) : std::string(name);
}

void file_writing(const std::string& path, std::string_view text) {
  // Existing contents are dropped as soon as the open succeeds, even if a later write fails.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) throw FileWriteError(path, std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked, so the loop goes on from `done`; a call interrupted
    // by a signal is simply repeated.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The reason is saved before the close, which may overwrite errno.
      std::string reason = std::strerror(errno);
      ::close(fd);
      throw FileWriteError(path, reason);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) throw FileWriteError(path, std::strerror(errno));
}

}  // namespace velor
