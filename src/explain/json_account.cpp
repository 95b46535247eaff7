/*
 * Writes an Account as one JSON object by appending its keys to a single string in a fixed order.
 * Text values pass through json_string, directly or by way of the null and list helpers, so the
 * result contains no raw line break from them. The model part is the exception: it arrives as JSON
 * already and is inserted unchanged.
 */
#include "explain/json_account.h"

#include <cstdio>

namespace velor {

namespace {

// An empty string stands for an absent value here, so it becomes null and not "".
std::string json_or_null(const std::string& text) {
  return text.empty() ? "null" : json_string(text);
}

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t k = 0; k < items.size(); ++k) out += (k ? "," : "") + json_string(items[k]);
  return out + "]";
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The unsigned copy matters: as a negative char, a byte of 0x80 or more would pass the
        // test below 0x20. Such bytes are copied unchanged, which keeps UTF-8 sequences whole.
        if (u < 0x20 || u == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string account_json(const Account& a) {
  std::string o = "{";
  o += "\"file\":" + json_string(a.file_label);
  o += ",\"outcome\":" + json_string(a.outcome);
  o += std::string(",\"translated\":") + (a.translated ? "true" : "false");
  o += ",\"failure\":" + json_or_null(a.failure);
  o += ",\"cause\":" + json_string(a.cause);
  // Lines count from 1, so 0 means that no position is known, and both the position and the source
  // line become null.
  if (a.line > 0) {
    o += ",\"position\":{\"line\":" + std::to_string(a.line) +
         ",\"column\":" + std::to_string(a.column) + "}";
  } else {
    o += ",\"position\":null";
  }
  o += ",\"source_line\":" + (a.line > 0 ? json_string(a.source_line) : "null");
  o += ",\"causes\":" + json_list(a.causes);
  o += ",\"execution\":[";
  for (size_t k = 0; k < a.execution.size(); ++k) {
    const AccountStep& s = a.execution[k];
    o += std::string(k ? "," : "") + "{\"step\":" + json_string(s.step) +
         ",\"role\":" + json_string(s.role) +
         ",\"line\":" + (s.line > 0 ? std::to_string(s.line) : "null") +
         ",\"receives\":" + json_or_null(s.receives) + ",\"sends\":" + json_or_null(s.sends) + "}";
  }
  o += "]";
  o += ",\"stops\":" + json_or_null(a.stops);
  // The fragment must be complete "key":value pairs without a comma at either end, since the
  // commas around it are added here.
  if (!a.model_json.empty()) o += "," + a.model_json;
  o += ",\"secrets\":" + json_list(a.secrets);
  o += ",\"sizes\":{";
  for (size_t k = 0; k < a.sizes.size(); ++k) {
    o += (k ? "," : "") + json_string(a.sizes[k].first) + ":" + std::to_string(a.sizes[k].second);
  }
  o += "}";
  o += ",\"velor\":" + json_string(a.verdict);
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.2f", a.seconds);
  o += ",\"seconds\":" + std::string(secs);
  return o + "}";
}

}  // namespace velor
