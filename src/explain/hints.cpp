/*
 * Turns pieces of a specification or of a run's messages into short advice for the user. The
 * functions keep no state between calls and do not depend on each other's order. Those that scan
 * text share one notion of a name, a run of the characters that name_char accepts, while the
 * misspelling check and the remedy lookup answer with an empty string when they have nothing to
 * offer.
 */
#include "explain/hints.h"

#include <cctype>
#include <cstdio>
#include <unordered_set>

#include "driver/source_text.h"

namespace velor {

namespace {

// The cast keeps bytes above 0x7f from reaching isalnum as negative values, which would be
// undefined behaviour.
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Equal but for two neighbouring letters swapped ("strat", "start").
bool swapped_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t k = 0;
  while (k < a.size() && a[k] == b[k]) ++k;
  // For "strat" and "start" the scan stops at k = 2, "r" and "a" match crosswise, and the tails
  // "t" are equal. Equal strings run k to the end and give false.
  return k + 1 < a.size() && a[k] == b[k + 1] && a[k + 1] == b[k] &&
         a.substr(k + 2) == b.substr(k + 2);
}

}  // namespace

std::string shortened(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  // The width bounds only the kept part, and the number is the full size: 250 bytes at width 100
  // give 100 bytes and "... (250 characters)".
  return text.substr(0, width) + "... (" + std::to_string(text.size()) + " characters)";
}

std::vector<std::string> specification_names(std::string_view text) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  size_t k = 0;
  while (k < text.size()) {
    const char c = text[k];
    if (c == '%') {
      while (k < text.size() && text[k] != '\n') ++k;
      continue;
    }
    if (!name_char(c)) {
      ++k;
      continue;
    }
    size_t end = k;
    while (end < text.size() && name_char(text[end])) ++end;
    std::string word(text.substr(k, end - k));
    // A word that starts with a digit or "_" is skipped whole, so "2abc" does not yield "abc".
    if (std::isalpha(static_cast<unsigned char>(word[0])) && seen.insert(word).second) {
      names.push_back(word);
    }
    k = end;
  }
  return names;
}

std::string did_you_mean(const std::string& name, const std::vector<std::string>& candidates) {
  std::string by_case, by_edit;
  for (const std::string& c : candidates) {
    // An exact match may come after a near one, so the loop has to see every candidate before it
    // can suggest anything.
    if (c == name) return {};
    if (by_case.empty() && lower(c) == lower(name)) by_case = c;
    if (by_edit.empty() && (edit_distance(c, name) == 1 || swapped_letters(c, name))) {
      by_edit = c;
    }
  }
  return by_case.empty() ? by_edit : by_case;
}

std::string user_names(std::string_view text) {
  std::string out;
  size_t k = 0;
  while (k < text.size()) {
    if (!name_char(text[k])) {
      out += text[k++];
      continue;
    }
    size_t end = k;
    while (end < text.size() && name_char(text[end])) ++end;
    std::string_view word = text.substr(k, end - k);
    const size_t at = word.find("state_");
    // Text is required on both sides of "state_": "Nastate_Alice" has at = 2 and becomes "Na",
    // while "Xstate_" stays as it is.
    if (std::isupper(static_cast<unsigned char>(word[0])) && at != std::string_view::npos &&
        at > 0 && at + 6 < word.size()) {
      word = word.substr(0, at);
    }
    out += word;
    k = end;
  }
  return out;
}

std::string rejection_remedy(std::string_view message) {
  // The first matching phrase decides, so the order of the tests matters for a message that holds
  // several of them.
  if (contains(message, "in left-hand side")) {
    return "a left-hand side holds state and iknows facts only: move the fact to the "
           "right-hand side or drop it";
  }
  if (contains(message, "in initial state")) {
    return "an initial state holds state, iknows, contains and secret facts only: drop the "
           "fact from the initial state";
  }
  if (contains(message, "LEQ") || contains(message, "leq")) {
    return "leq conditions cannot be translated: drop them";
  }
  if (contains(message, "list of types")) {
    return "enumerated types {...} cannot be translated: declare the values with a plain "
           "type such as agent or text";
  }
  if (contains(message, "Unknown IF_Operator")) {
    return "a compound type takes two-type pairs only: nest them, e.g. "
           "pair(text,pair(text,text))";
  }
  return {};
}

}  // namespace velor
