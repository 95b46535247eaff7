/*
 * Looks a word up in the section header table by a linear scan, where a header without a second
 * word has that field empty and skipped.
 */
#include "completion_format/sections.h"

namespace velor::completion_format {

static_assert(header_of(Section::Properties).section == Section::Properties,
              "the table is in the order of the sections");

bool is_keyword(std::string_view word) {
  for (const SectionHeader& h : kSectionHeaders) {
    if (word == h.word || (!h.second.empty() && word == h.second)) return true;
  }
  return false;
}

}  // namespace velor::completion_format
