/*
 * Finds a likely intended word for a mistyped one. closest_option tries a unique abbreviation
 * first and otherwise relies on closest_name, which accepts a match but for case or the smallest
 * bounded edit distance.
 */
#include "diagnostics/names.h"

#include <algorithm>
#include <cctype>

namespace velor {

namespace {

// Damerau's distance of two short names, bounded: anything above `limit`
// is limit + 1.
size_t distance(std::string_view a, std::string_view b, size_t limit) {
  const size_t n = a.size(), m = b.size();
  // Each insertion or deletion changes the length by one, so the length gap already bounds the
  // distance from below.
  if ((n > m ? n - m : m - n) > limit) return limit + 1;
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap costs one edit: "ab" against "ba" gives d[0][0] + 1 = 1, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return std::min(d[n][m], limit + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string closest_name(std::string_view name, const std::vector<std::string>& candidates) {
  if (std::find(candidates.begin(), candidates.end(), name) != candidates.end()) return {};
  const std::string folded = lower(name);
  // Three or four letters allow one edit, five or more two, fewer none. The empty name is handled
  // apart because size() - 1 would wrap.
  const size_t limit = name.empty() ? 0 : std::min<size_t>(2, (name.size() - 1) / 2);
  std::string best;
  size_t best_distance = limit + 1;
  for (const std::string& c : candidates) {
    if (lower(c) == folded) return c;
    const size_t d = distance(name, c, limit);
    // Strict, so the first of equally close candidates wins.
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

std::string closest_option(const std::string& word, const std::vector<std::string>& known) {
  std::string prefixed;
  size_t prefixes = 0;
  for (const std::string& k : known) {
    if (word.size() >= 3 && k.size() > word.size() && k.compare(0, word.size(), word) == 0) {
      prefixed = k;
      ++prefixes;
    }
  }
  // Several matches are ambiguous and go to the distance test.
  if (prefixes == 1) return prefixed;
  return closest_name(word, known);
}

}  // namespace velor
