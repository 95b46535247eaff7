/*
 * Turns stored terms into text, maps short numerals to letter names, and writes text to a file.
 * Rendering is one recursive walk: each term's kind picks its layout, and its subterms are
 * appended to the same output string, so nothing is built separately and joined later. The numeral
 * lookup and the file writer share no state with that walk or with each other.
 */
#include "frontend/render.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "frontend/failure.h"

namespace velor {

namespace {

// Each word carries its own opening parenthesis, so the caller adds only the closing one.
const char* operator_word(Kind k) {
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
  // Tracks position in the list rather than testing whether `out` is empty, because `out` already
  // holds the text written before this list.
  bool first = true;
  for (Term t : items) {
    if (!first) out += sep;
    first = false;
    render(s, t, out);
  }
}

}  // namespace

// Appends to `out` and never clears it, which is what lets the recursive calls build one string in
// order.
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
    // The head is itself a term and is rendered as one, and arguments are separated by a comma and
    // a space. App below takes a plain name and a bare comma, so the two layouts read f(a, b) and
    // f(a,b).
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
    // Adds no text, but a surrounding list still writes its separator: a pair of a compound type
    // and x comes out as "pair(,x)".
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

// Matches the exact text, not the number: "7" gives "sept" while "07" gives "vii", and "51" or
// "007" gives nullopt. The returned view points at a string literal, so it stays valid for the
// whole run.
std::optional<std::string_view> numeral_letter_name(std::string_view digits) {
  static const std::unordered_map<std::string_view, std::string_view> kTable = {
      {"0", "zeros"},   {"1", "un"},       {"2", "deux"},     {"3", "trois"},
      {"4", "quatre"},  {"5", "cinq"},     {"6", "six"},      {"7", "sept"},
      {"8", "huit"},    {"9", "neuf"},     {"10", "dix"},     {"11", "onze"},
      {"12", "douze"},  {"13", "treize"},  {"14", "quatorze"}, {"15", "quinze"},
      {"16", "seize"},  {"17", "dixsept"}, {"18", "dixhuit"}, {"19", "dixneuf"},
      {"20", "vingt"},  {"21", "xxi"},     {"22", "xxii"},    {"23", "xxiiv"},
      {"24", "xxiv"},   {"25", "xxv"},     {"26", "xxvi"},    {"27", "xxvii"},
      {"28", "xxiix"},  {"29", "xxix"},    {"30", "xxx"},     {"31", "xxxi"},
      {"32", "xxxii"},  {"33", "xxxiii"},  {"34", "xxxiv"},   {"35", "xxxv"},
      {"36", "xxxvi"},  {"37", "xxxvii"},  {"38", "xxxiix"},  {"39", "xxxix"},
      {"40", "xl"},     {"41", "xli"},     {"42", "xlii"},    {"43", "xliiv"},
      {"44", "xliv"},   {"45", "xlv"},     {"46", "xlvi"},    {"47", "xlvii"},
      {"48", "iil"},    {"49", "il"},      {"50", "l"},       {"00", "izero"},
      {"01", "iun"},    {"02", "ii"},      {"03", "iiv"},     {"04", "iv"},
      {"05", "v"},      {"06", "vi"},      {"07", "vii"},     {"08", "iix"},
      {"09", "ix"}};
  auto it = kTable.find(digits);
  if (it == kTable.end()) return std::nullopt;
  return it->second;
}

// Without a table entry the result views the caller's own characters, so `name` must outlive it.
std::string_view letter_form(std::string_view name) {
  auto l = numeral_letter_name(name);
  return l ? *l : name;
}

// Truncates the file on opening, so a failure later on leaves it empty or partly written. Empty
// text still creates or empties the file.
void file_writing(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) throw FileWriteError(path, std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      // A signal interrupted the call before any byte was written, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      // Saved before closing, since close may overwrite errno.
      std::string reason = std::strerror(errno);
      ::close(fd);
      throw FileWriteError(path, reason);
    }
    // write may accept fewer bytes than asked; the loop resumes after those taken.
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) throw FileWriteError(path, std::strerror(errno));
}

}  // namespace velor
