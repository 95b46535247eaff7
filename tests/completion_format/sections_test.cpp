/*
 * Checks the table of section headers, the keyword test built on the same words, and the character
 * rules for names, numbers and blanks. The header checks walk kSectionHeaders itself, so a new
 * entry is covered by the loops but must also be added to the expected order string.
 */
#include "completion_format/sections.h"

#include <gtest/gtest.h>

#include <string>

#include "completion_format/names.h"

namespace velor::completion_format {
namespace {

TEST(Sections, TheHeadersInTheirOrder) {
  std::string order;
  for (size_t k = 0; k < kSectionCount; ++k) {
    const SectionHeader& h = kSectionHeaders[k];
    // Compares addresses, not contents: the lookup must return the entry at index k itself, so two
    // entries with the same section would fail.
    EXPECT_EQ(&header_of(h.section), &h) << h.word;
    // Joins a two-word header with a blank, as in "Final States"; a one-word header has an empty
    // second word.
    order += std::string(h.word) + (h.second.empty() ? "" : " " + std::string(h.second)) + ";";
  }
  EXPECT_EQ(order,
            "Ops;Vars;TRS;Automaton;States;Final States;Prior;Transitions;Approximation;States;"
            "Rules;PropertiesDeclaration;");
  // The approximation's States and Rules lines belong to its section.
  EXPECT_EQ(header_of(Section::ApproximationStates).name, "Approximation");
  // The name can differ from the words of the header: this one's word is Rules, but it carries the
  // name of the section it belongs to.
  EXPECT_EQ(header_of(Section::Rules).name, "Approximation");
  EXPECT_EQ(header_of(Section::FinalStates).name, "Final States");
}

TEST(Sections, KeywordsAreTheHeadersWordsOnly) {
  for (const SectionHeader& h : kSectionHeaders) {
    EXPECT_TRUE(is_keyword(h.word)) << h.word;
    // Each word of a two-word header is a keyword by itself, so Final and States are both
    // reserved.
    if (!h.second.empty()) {
      EXPECT_TRUE(is_keyword(h.second)) << h.second;
    }
  }
  // Matching is by case and by whole word: neither a prefix such as "State" nor a longer word such
  // as "TRS1" counts.
  for (const char* name : {"ops", "OPS", "Op", "State", "Statess", "Final_", "TRS1", "qnet",
                           "PropertiesDeclarations", "Approx", ""}) {
    EXPECT_FALSE(is_keyword(name)) << name;
  }
}

TEST(Names, SymbolsNumbersAndBlanks) {
  struct Case {
    const char* text;
    bool digits, symbol;
  };
  // No text is both: "0123" is a number only, while "0x" is a symbol although it starts with a
  // digit. The empty text is neither, and bytes outside ASCII are refused.
  for (const Case& c : std::initializer_list<Case>{{"0", true, false},
                                                   {"0123", true, false},
                                                   {"q0", false, true},
                                                   {"_", false, true},
                                                   {"0x", false, true},
                                                   {"Ab_9", false, true},
                                                   {"", false, false},
                                                   {"a-b", false, false},
                                                   {"a b", false, false},
                                                   {"\xc3\xa9", false, false}}) {
    EXPECT_EQ(all_digits(c.text), c.digits) << c.text;
    EXPECT_EQ(is_symbol_name(c.text), c.symbol) << c.text;
  }
  for (char c : std::string(" \t\r")) EXPECT_TRUE(is_blank(c));
  // A line feed is not a blank, unlike a carriage return. The failure message prints the code,
  // since some of these characters are invisible.
  for (char c : std::string("\n\v\f_a0(")) EXPECT_FALSE(is_blank(c)) << int(c);
}

}  // namespace
}  // namespace velor::completion_format
