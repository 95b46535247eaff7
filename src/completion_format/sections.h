// The sections of the completion-tool input and the header lines that open
// them, in the order the text must show them:
//   Ops, Vars, TRS, Automaton, States, Final States, Prior, Transitions,
//   Approximation, States, Rules, PropertiesDeclaration (the last optional).
// The words of these lines are keywords: none of them is the name of an
// item where a section may end.
#ifndef VELOR_COMPLETION_FORMAT_SECTIONS_H_
#define VELOR_COMPLETION_FORMAT_SECTIONS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velor::completion_format {

enum class Section : uint8_t {
  Ops, Vars, Trs, Automaton, States, FinalStates, Prior, Transitions,
  Approximation, ApproximationStates, Rules, Properties,
};

struct SectionHeader {
  Section section;
  std::string_view word;    // the first word of its header line
  std::string_view second;  // the second word, when the header has two
  std::string_view name;    // the section as a message names it
};

inline constexpr SectionHeader kSectionHeaders[] = {
    {Section::Ops, "Ops", {}, "Ops"},
    {Section::Vars, "Vars", {}, "Vars"},
    {Section::Trs, "TRS", {}, "TRS"},
    {Section::Automaton, "Automaton", {}, "Automaton"},
    {Section::States, "States", {}, "States"},
    {Section::FinalStates, "Final", "States", "Final States"},
    {Section::Prior, "Prior", {}, "Prior"},
    {Section::Transitions, "Transitions", {}, "Transitions"},
    {Section::Approximation, "Approximation", {}, "Approximation"},
    {Section::ApproximationStates, "States", {}, "Approximation"},
    {Section::Rules, "Rules", {}, "Approximation"},
    {Section::Properties, "PropertiesDeclaration", {}, "PropertiesDeclaration"},
};
inline constexpr size_t kSectionCount = sizeof kSectionHeaders / sizeof kSectionHeaders[0];

constexpr const SectionHeader& header_of(Section s) {
  return kSectionHeaders[static_cast<size_t>(s)];
}

// The first word of the header line of `s`.
constexpr std::string_view keyword(Section s) { return header_of(s).word; }

// Whether `word` is one of the header lines' words.
bool is_keyword(std::string_view word);

}  // namespace velor::completion_format

#endif  // VELOR_COMPLETION_FORMAT_SECTIONS_H_
