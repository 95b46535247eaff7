/*
 * Gathers the header and the accounts as rows of text, measures each column over all of them, then
 * pads and joins the cells, so no line is written before every width is known.
 */
#include "explain/summary_table.h"

#include <algorithm>
#include <array>

#include "driver/report.h"

namespace velor {

std::string summary_table(const std::vector<Account>& accounts) {
  using Row = std::array<std::string, 4>;
  std::vector<Row> rows{{"file", "outcome", "cause", "seconds"}};
  size_t translated = 0;
  for (const Account& a : accounts) {
    if (a.translated) ++translated;
    rows.push_back(
        {a.file_label, a.outcome, a.translated ? "-" : a.cause, format_seconds(a.seconds)});
  }
  std::array<size_t, 4> width{};
  for (const Row& r : rows) {
    for (size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], r[c].size());
  }
  std::string out;
  for (const Row& r : rows) {
    std::string line;
    for (size_t c = 0; c < r.size(); ++c) {
      line += r[c];
      // With a column width of 8, "file" is followed by 8 - 4 + 2 = 6 blanks; the last column gets
      // none, so no line ends in padding.
      if (c + 1 < r.size()) line += std::string(width[c] - r[c].size() + 2, ' ');
    }
    out += line + "\n";
  }
  out += std::to_string(accounts.size()) + " files: " + std::to_string(translated) +
         " translated, " + std::to_string(accounts.size() - translated) + " not\n";
  return out;
}

}  // namespace velor
