/*
 * Builds the text of a run's outcome from pieces handed in. The failure table supplies the wording
 * and names what is inserted, and the report layout is fixed here, with its comment and seconds
 * figure passed in ready made. No state is kept between calls.
 */
#include "driver/report.h"

#include <cstdio>
#include <ctime>

#include "driver/large_stack.h"
#include "driver/run_sequence.h"

#ifndef VELOR_CONTACT
#define VELOR_CONTACT "maintainer@velor.invalid"
#endif

namespace velor {

std::string failure_comment(FailureKind kind, const std::string& text) {
  const FailureRow& row = failure_row(kind);
  std::string comment = row.report_before;
  switch (row.insert) {
    case ReportInsert::None:
      break;
    case ReportInsert::Contact:
      comment += VELOR_CONTACT;
      break;
    case ReportInsert::CarriedText:
      comment += text;
      break;
    case ReportInsert::StackSize:
      // The shift turns bytes into whole MiB: 64 << 20 would be shown as 64.
      comment += std::to_string(kTranslationStackBytes >> 20);
      break;
    case ReportInsert::OutputBound:
      // An empty text means the failure carries no bound of its own, so the built-in limit is
      // named.
      comment += text.empty() ? byte_size_text(kMaxOutputBytes) : text;
      break;
  }
  return comment + row.report_after;
}

std::string escape_controls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20 and UTF-8 names would be
    // escaped without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string inconclusive_report(const std::string& file,
                                const std::string& comment,
                                const std::string& seconds) {
  // Only the file name is escaped here; comment and seconds go in unchanged.
  return "SUMMARY\n   INCONCLUSIVE\n\nDETAILS\n   NOT_SUPPORTED\n\nPROTOCOL\n   " +
         escape_controls(file) + "\n\nGOAL\n   SECRECY\n\nBACKEND\n   VELOR\n\nCOMMENTS\n   " +
         comment + "\n\nSTATISTICS\n   Translation: " + seconds +
         " seconds\n";
}

double processor_time() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

std::string format_seconds(double seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", seconds);
  return buf;
}

}  // namespace velor
