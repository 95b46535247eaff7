// The texts of a reported failure: the comments of the failure table, the
// inconclusive report and the seconds figure.
#ifndef VELOR_DRIVER_REPORT_H_
#define VELOR_DRIVER_REPORT_H_

#include <string>
#include <string_view>

#include "core/failure.h"

namespace velor {

// The COMMENT of the inconclusive report for a failure of kind `kind`
// carrying `text`: the report texts of its row of the failure table, with
// what the row inserts between them (the carried text only for
// NoVariableShouldBeHere and, as the bound, OutputTooLarge).
std::string failure_comment(FailureKind kind, const std::string& text);

// `text` with its control characters (bytes below 0x20, and 0x7f) written as
// \n, \r, \t or \xHH (two lower-case hexadecimal digits); every other byte,
// the backslash included, as it is. A name so escaped stays on one line.
std::string escape_controls(std::string_view text);

// The content of VELOR_OUTPUT.txt; the file name is escaped as above.
std::string inconclusive_report(const std::string& file,
                                const std::string& comment,
                                const std::string& seconds);

// Processor time of the process (user plus system), in seconds.
double processor_time();

// "%.2f" of a number of seconds.
std::string format_seconds(double seconds);

}  // namespace velor

#endif  // VELOR_DRIVER_REPORT_H_
