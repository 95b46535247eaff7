// Text helpers of the chart renderers: labels wrapped to a width, and bytes
// that must not reach a picture raw.
#ifndef VELOR_CHECK_CHART_TEXT_H_
#define VELOR_CHECK_CHART_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velor::check {

// `text` cut into lines of at most `width` bytes (at least 1), after a space
// where it can, within a word only when the word alone is longer than a
// line; the spaces at the lines' ends dropped. Always at least one line.
std::vector<std::string> wrap_words(std::string_view text, size_t width);

// `text` with every control byte but the tab, and every byte 0x7f, shown
// escaped: \r, \n, \x1b, ... (escape_bytes, under the chart's name).
std::string shown_bytes(std::string_view text);

}  // namespace velor::check

#endif  // VELOR_CHECK_CHART_TEXT_H_
