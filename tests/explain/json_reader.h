// A strict reader of JSON text (RFC 8259) for the tests of --json: it
// accepts exactly the grammar and keeps the values it reads.
#ifndef VELOR_TESTS_EXPLAIN_JSON_READER_H_
#define VELOR_TESTS_EXPLAIN_JSON_READER_H_

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velor::testing {

// Holds one parsed JSON value, which JsonReader fills by recursive descent. The type tag tells
// which member carries the value, and the others keep their defaults. JsonReader::read() runs a
// single cursor over the text: value() looks at the next character and hands over to the method
// for that form, and object() and array() call value() again for their items. A false from any
// method travels up unchanged and becomes nullopt, so a partly filled value never reaches a test.
struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> array;
  std::map<std::string, Json> object;

  const Json& operator[](const std::string& key) const {
    // A missing key yields a shared null value instead of an insertion or an exception, so lookups
    // can be chained, as in o["position"]["line"]. Indexing array directly has no such fallback.
    static const Json none;
    auto it = object.find(key);
    return it == object.end() ? none : it->second;
  }
  // Tells an absent key from one that holds null, which operator[] reports alike.
  bool has(const std::string& key) const { return object.count(key) != 0; }
};

class JsonReader {
 public:
  // The value of `text`, or nullopt when it is not exactly one JSON value
  // (blanks around it allowed).
  static std::optional<Json> read(const std::string& text) {
    JsonReader r(text);
    Json v;
    r.blanks();
    if (!r.value(v, 0)) return std::nullopt;
    r.blanks();
    // Text left over means more than one value: "1 2" stops at the 2 and is refused.
    if (r.at_ != text.size()) return std::nullopt;
    return v;
  }

 private:
  // Keeps a reference to the text, which must outlive the reader; read() meets this with a local
  // reader.
  explicit JsonReader(const std::string& t) : t_(t) {}
  bool more() const { return at_ < t_.size(); }
  // The '\0' given at the end matches no character the grammar expects, so callers can look ahead
  // without checking the length.
  char peek() const { return more() ? t_[at_] : '\0'; }
  void blanks() {
    while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++at_;
    }
  }
  bool literal(const char* word) {
    const std::string w(word);
    // compare() takes at most the bytes that remain, so a word cut short by the end of the text,
    // such as "tru", does not match.
    if (t_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  bool value(Json& v, int depth) {
    // Bounds the recursion. The outermost value has depth 0, so values at depth 100 are still read
    // and those at 101 are refused.
    if (depth > 100) return false;
    switch (peek()) {
      case '{':
        return object(v, depth);
      case '[':
        return array(v, depth);
      case '"':
        v.type = Json::Type::String;
        return string(v.string);
      case 't':
        v.type = Json::Type::Bool;
        v.boolean = true;
        return literal("true");
      case 'f':
        v.type = Json::Type::Bool;
        return literal("false");
      case 'n':
        v.type = Json::Type::Null;
        return literal("null");
      default:
        // Whatever starts no other form ends up here, the end of the text included, and number()
        // refuses it unless it begins with a digit or a minus sign.
        return number(v);
    }
  }
  bool object(Json& v, int depth) {
    v.type = Json::Type::Object;
    ++at_;
    blanks();
    // The empty object is settled before the loop. After a comma the loop insists on another key,
    // so {"a":1,} is refused.
    if (peek() == '}') return ++at_, true;
    for (;;) {
      std::string key;
      blanks();
      // string() skips its first character unseen, so the quote has to be checked here.
      if (peek() != '"' || !string(key)) return false;
      blanks();
      if (peek() != ':') return false;
      ++at_;
      blanks();
      Json item;
      if (!value(item, depth + 1)) return false;
      if (!v.object.emplace(key, std::move(item)).second) return false;  // duplicate key
      blanks();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != '}') return false;
      ++at_;
      return true;
    }
  }
  bool array(Json& v, int depth) {
    v.type = Json::Type::Array;
    ++at_;
    blanks();
    // As with objects, only an empty array may close here: in [1,] the bracket after the comma is
    // read as a value and fails.
    if (peek() == ']') return ++at_, true;
    for (;;) {
      blanks();
      Json item;
      if (!value(item, depth + 1)) return false;
      v.array.push_back(std::move(item));
      blanks();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != ']') return false;
      ++at_;
      return true;
    }
  }
  bool string(std::string& out) {
    ++at_;
    while (more()) {
      const char c = t_[at_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
      // control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (!more()) return false;
      const char e = t_[at_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          // Makes sure four characters remain, because the loop below indexes without looking for
          // the end.
          if (at_ + 4 > t_.size()) return false;
          unsigned code = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = t_[at_++];
            if (!std::isxdigit(static_cast<unsigned char>(h))) return false;
            code = code * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(h))
                                                         ? h - '0'
                                                         : std::tolower(h) - 'a' + 10);
          }
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else {
            out += '?';  // the tests read ASCII only
          }
          break;
        }
        default:
          return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }
  bool number(Json& v) {
    const size_t from = at_;
    if (peek() == '-') ++at_;
    if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
    // A leading zero stands alone. In 01 the number ends after the 0, and the caller then refuses
    // the 1 that follows.
    if (peek() == '0') {
      ++at_;
    } else {
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++at_;
    }
    if (peek() == '.') {
      ++at_;
      if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++at_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++at_;
    }
    v.type = Json::Type::Number;
    // The scan comes first because stod alone would also take forms JSON forbids, such as a
    // leading plus sign or "inf".
    v.number = std::stod(t_.substr(from, at_ - from));
    return true;
  }

  const std::string& t_;
  size_t at_ = 0;
};

}  // namespace velor::testing

#endif  // VELOR_TESTS_EXPLAIN_JSON_READER_H_
