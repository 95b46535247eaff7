// Text renderings of terms, the numeral table and the status-file writer.
#ifndef VELOR_CORE_RENDER_H_
#define VELOR_CORE_RENDER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/term.h"

namespace velor {

// Appends the output form of `t` to `out`.
void render(const TermStore& store, Term t, std::string& out);

// The size in bytes of the output form of `t`.
size_t rendered_size(const TermStore& store, Term t);

// Writes the output form of `t` at `at`, rendered_size(store, t) bytes, and
// returns the end of what it wrote.
char* render_to(const TermStore& store, Term t, char* at);

// The output form of `t` (str_termGL).
std::string str_term(const TermStore& store, Term t);

// Joins the renderings of a sequence of terms with `sep` (str_list).
template <class Seq>
std::string str_list(const TermStore& store, const Seq& items,
                     std::string_view sep) {
  std::string out;
  bool first = true;
  for (Term t : items) {
    if (!first) out += sep;
    first = false;
    render(store, t, out);
  }
  return out;
}

// The letter name of a digit text ("7" -> "sept", "07" -> "vii"), or nullopt
// when the text is not in the fixed numeral table.
std::optional<std::string_view> numeral_letter_name(std::string_view digits);

// Letter form of a constant name: its letter name when the numeral table has
// one; "n" followed by the digits for any other name made of digits only
// ("51" -> "n51", "010" -> "n010"), so that no constant of the output is a
// number; the name itself otherwise.
std::string letter_form(std::string_view name);

// Creates or truncates `path` (mode 0666 before the umask) and writes `text`
// exactly. Throws FileWriteError with the system's reason on failure.
void file_writing(const std::string& path, std::string_view text);

}  // namespace velor

#endif  // VELOR_CORE_RENDER_H_
