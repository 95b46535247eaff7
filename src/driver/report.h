// The inconclusive report and the status files.
#ifndef VELOR_DRIVER_REPORT_H_
#define VELOR_DRIVER_REPORT_H_

#include <string>

#include "core/failure.h"

namespace velor {

// The COMMENT of the inconclusive report for a failure of kind `kind`
// carrying `text` (only NoVariableShouldBeHere shows its text).
std::string failure_comment(FailureKind kind, const std::string& text);

// The content of VELOR_OUTPUT.txt.
std::string inconclusive_report(const std::string& file,
                                const std::string& comment,
                                const std::string& seconds);

// Processor time of the process (user plus system), in seconds.
double processor_time();

// "%.2f" of a number of seconds.
std::string format_seconds(double seconds);

// print_status: writes statstrad.txt (empty), VELOR_OUTPUT.txt,
// translator_status.txt ("NO") and nbusers.txt ("NO"), in this order.
// Throws FileWriteError when a file cannot be written.
void print_status(const std::string& directory, const std::string& file,
                  double start, double end, const std::string& comment);

// Writes the three success-case status files.
void print_success_status(const std::string& directory, int participants,
                          double seconds);

}  // namespace velor

#endif  // VELOR_DRIVER_REPORT_H_
