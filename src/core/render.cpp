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
    default: return "";
  }
}

void render_join(const TermStore& s, std::span<const Term> items,
                 std::string_view sep, std::string& out) {
  bool first = true;
  for (Term t : items) {
    if (!first) out += sep;
    first = false;
    render(s, t, out);
  }
}

}  // namespace

void render(const TermStore& s, Term t, std::string& out) {
  Kind k = s.kind(t);
  switch (k) {
    case Kind::Const:
    case Kind::Var:
    case Kind::Fresh:
      out += s.name(t);
      return;
    case Kind::Pair:
    case Kind::Xor:
    case Kind::Exp:
      out += operator_word(k);
      render_join(s, s.children(t), ",", out);
      out += ')';
      return;
    case Kind::Crypt:
    case Kind::Scrypt:
    case Kind::Apply:
      out += operator_word(k);
      render(s, s.first(t), out);
      out += ',';
      render(s, s.second(t), out);
      out += ')';
      return;
    case Kind::Abstraction:
    case Kind::ListAbstraction:
    case Kind::StateFact:
    case Kind::AgentAbstraction:
      render(s, s.head(t), out);
      out += '(';
      render_join(s, s.args(t), ", ", out);
      out += ')';
      return;
    case Kind::NormRule:
    case Kind::Transition:
      render(s, s.first(t), out);
      out += "->";
      render(s, s.second(t), out);
      return;
    case Kind::CompoundType:
      return;
    case Kind::App:
      out += s.name(t);
      out += '(';
      render_join(s, s.children(t), ",", out);
      out += ')';
      return;
    default:  // the one-field alternatives
      out += operator_word(k);
      render(s, s.inner(t), out);
      out += ')';
      return;
  }
}

std::string str_term(const TermStore& store, Term t) {
  std::string out;
  render(store, t, out);
  return out;
}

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
  if (tens == 0) return kLeadingZero[units];
  const int value = 10 * tens + units;
  if (value > 50) return std::nullopt;
  return kTwo[value - 10];
}

std::string letter_form(std::string_view name) {
  if (auto l = numeral_letter_name(name)) return std::string(*l);
  const bool digits = !name.empty() && name.find_first_not_of("0123456789") == name.npos;
  return digits ? "n" + std::string(name) : std::string(name);
}

void file_writing(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) throw FileWriteError(path, std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string reason = std::strerror(errno);
      ::close(fd);
      throw FileWriteError(path, reason);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw FileWriteError(path, std::strerror(errno));
}

}  // namespace velor
