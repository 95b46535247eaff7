#include "output/well_formedness.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velor {

namespace {

// A set of names, each with a value: open addressing over a power-of-two
// table. A slot holds the first sixteen bytes of its name, so that a short
// name (almost every name) is compared with two words; the rest of a longer
// name is in one arena. No allocation per name.
class HashedNames {
 public:
  // Adds `name` with `value`; when it is there already, leaves it and
  // returns a pointer to its value.
  const long* insert(std::string_view name, long value) {
    if (const long* there = find(name)) return there;
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const Key k = key_of(name);
    size_t at = k.hash & (slots_.size() - 1);
    while (slots_[at].size1 != 0) at = (at + 1) & (slots_.size() - 1);
    Slot& slot = slots_[at];
    slot.key = k;
    slot.size1 = name.size() + 1;
    slot.value = value;
    if (name.size() > 16) {
      slot.offset = arena_.size();
      arena_.append(name.substr(16));
    }
    ++used_;
    return nullptr;
  }

  // The value of `name`, or null.
  const long* find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const Key k = key_of(name);
    for (size_t at = k.hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.size1 == 0) return nullptr;
      if (slot.size1 == name.size() + 1 && slot.key.w0 == k.w0 && slot.key.w1 == k.w1 &&
          (name.size() <= 16 ||
           std::string_view(arena_).substr(slot.offset, name.size() - 16) == name.substr(16))) {
        return &slot.value;
      }
    }
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // The first min(n, 8) bytes at p, zero-padded, read without going past
  // them (overlapping loads of the same bytes).
  static uint64_t word(const char* p, size_t n) {
    if (n >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      return w;
    }
    if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      return a | (uint64_t{b} << (8 * (n - 4)));
    }
    if (n == 0) return 0;
    const auto byte = [&](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
    return byte(0) | byte(n / 2) | byte(n - 1);
  }

 private:
  struct Key {
    uint64_t w0 = 0, w1 = 0;  // the first sixteen bytes, zero-padded
    uint64_t hash = 0;
  };
  struct Slot {
    Key key;
    size_t size1 = 0;  // the name's size + 1; 0: empty
    size_t offset = 0;  // of the bytes past the sixteenth, in the arena
    long value = 0;
  };

  static Key key_of(std::string_view s) {
    Key k;
    k.w0 = word(s.data(), s.size());
    k.w1 = s.size() > 8 ? word(s.data() + 8, s.size() - 8) : 0;
    uint64_t h = (k.w0 ^ (s.size() * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ k.w1) * 0x94D049BB133111EBull;
    for (size_t at = 16; at < s.size(); at += 8) {
      uint64_t w = 0;
      std::memcpy(&w, s.data() + at, std::min<size_t>(8, s.size() - at));
      h = (h ^ (h >> 29) ^ w) * 0xBF58476D1CE4E5B9ull;
    }
    k.hash = h ^ (h >> 32);
    return k;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot& slot : old) {
      if (slot.size1 == 0) continue;
      size_t at = slot.key.hash & (slots_.size() - 1);
      while (slots_[at].size1 != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  std::string arena_;
};

// A set of names, each with a value (an arity; 0 for states and variables).
// Most names of a large text are a stem and a counter (q17, qn55, x3,
// n662266): those are kept in one array per stem, indexed by the counter, so
// that the millions of lookups of a large automaton stay in a few compact
// arrays. Other names, counters with leading zeros, and counters so sparse
// that their array would outgrow the names they hold go to the hashed part.
class NameTable {
 public:
  const long* insert(std::string_view name, long value) {
    ++generation_;
    std::string_view stem;
    uint32_t counter;
    if (split(name, &stem, &counter)) {
      std::vector<int32_t>& values = array_of(stem);
      if (counter < values.size() && values[counter] != kAbsent) {
        found_ = values[counter];
        return &found_;
      }
      if (value >= 0 && value < kAbsent) {
        if (counter >= values.size()) {
          const size_t size = std::max<size_t>(counter + size_t{1}, 2 * values.size());
          if (cells_ - values.size() + size <= 4 * (count_ + 1) + 65536) {
            cells_ += size - values.size();
            values.resize(size, kAbsent);
          }
        }
        if (counter < values.size()) {
          // A counted name that an earlier, fuller array sent to the hashed
          // part stays there.
          if (counted_in_hash_ > 0) {
            if (const long* there = hashed_.find(name)) return there;
          }
          values[counter] = static_cast<int32_t>(value);
          ++count_;
          return nullptr;
        }
      }
      ++counted_in_hash_;
    }
    ++count_;
    return hashed_.insert(name, value);
  }

  const long* find(std::string_view name) const {
    // The names met most often (qnet, pair, the agents' states, and the
    // constants that are not variables) are answered from a small cache of
    // short names first. An answer "absent" holds until the next insertion.
    // The cache is made at the first lookup, small, and grows while it
    // misses more than four times its size, up to four times as large as the
    // table then is (tables are filled before they are searched), within
    // bounds: a short text does not pay for the pages of a large cache.
    // A counted name held in an array is answered there, as fast as by the
    // cache.
    std::string_view stem;
    uint32_t counter = 0;
    const bool counted = !arrays_.empty() && split(name, &stem, &counter);
    if (counted && counted_in_hash_ == 0) return find_counted(name, stem, counter);
    Cached* cached = nullptr;
    uint64_t w0 = 0, w1 = 0;
    if (name.size() <= 16) {
      if (cache_.empty()) {
        cache_bits_ = kFirstCacheBits;
        cache_most_bits_ = kFirstCacheBits;
        while (cache_most_bits_ < kCacheBits && (size_t{1} << cache_most_bits_) < 4 * count_) {
          ++cache_most_bits_;
        }
        cache_.resize(size_t{1} << cache_bits_);
      }
      w0 = HashedNames::word(name.data(), name.size());
      w1 = name.size() > 8 ? HashedNames::word(name.data() + 8, name.size() - 8) : 0;
      uint64_t h = (w0 ^ (w1 * 0x9E3779B97F4A7C15ull) ^ name.size()) * 0xBF58476D1CE4E5B9ull;
      cached = &cache_[h >> (64 - cache_bits_)];
      if (cached->size1 == name.size() + 1 && cached->w0 == w0 && cached->w1 == w1) {
        if (cached->present) return &cached->value;
        if (cached->generation == generation_) return nullptr;
      }
      if (++cache_misses_ > 4 * cache_.size() && cache_bits_ < cache_most_bits_) {
        ++cache_bits_;
        cache_misses_ = 0;
        cache_.assign(size_t{1} << cache_bits_, Cached{});
        cached = &cache_[h >> (64 - cache_bits_)];
      }
    }
    const long* found = counted ? find_counted(name, stem, counter) : hashed_.find(name);
    if (cached) {
      *cached = Cached{w0, w1, name.size() + 1, found ? *found : 0, found != nullptr, generation_};
    }
    return found;
  }

 private:
  // REQUIRES: name = stem + counter, and there are arrays.
  const long* find_counted(std::string_view name, std::string_view stem, uint32_t counter) const {
    {
      // A text has few stems (q, qagt, x, ...): the recent ones are kept, by
      // their two first words, when they have at most 16 bytes.
      const uint64_t w0 = HashedNames::word(stem.data(), stem.size());
      const uint64_t w1 = stem.size() > 8 ? HashedNames::word(stem.data() + 8, stem.size() - 8) : 0;
      RecentStem& recent = recent_stems_[((w0 + stem.size()) * 0x9E3779B97F4A7C15ull) >> 61];
      if (stem.size() != recent.size || w0 != recent.w0 || w1 != recent.w1) {
        const long* index = stems_.find(stem);
        recent.array = index ? static_cast<long>(*index) : -1;
        recent.size = stem.size() <= 16 ? stem.size() : SIZE_MAX;
        recent.w0 = w0;
        recent.w1 = w1;
      }
      if (recent.array >= 0) {
        const std::vector<int32_t>& values = arrays_[static_cast<size_t>(recent.array)];
        if (counter < values.size() && values[counter] != kAbsent) {
          found_ = values[counter];
          return &found_;
        }
      }
    }
    return hashed_.find(name);
  }

 public:
  bool contains(std::string_view name) const { return find(name) != nullptr; }

 private:
  static constexpr int32_t kAbsent = INT32_MAX;
  static constexpr int kFirstCacheBits = 6;
  static constexpr int kCacheBits = 10;  // at most
  struct Cached {
    uint64_t w0 = 0, w1 = 0;
    size_t size1 = 0;  // 0: empty
    long value = 0;
    bool present = false;
    uint64_t generation = 0;  // of an answer "absent"
  };
  mutable std::vector<Cached> cache_;
  mutable int cache_bits_ = 0, cache_most_bits_ = 0;
  mutable size_t cache_misses_ = 0;
  uint64_t generation_ = 0;  // the insertions so far

  // name = stem + counter, the counter a decimal number of at most nine
  // digits written without leading zeros.
  static bool split(std::string_view name, std::string_view* stem, uint32_t* counter) {
    size_t start = name.size();
    uint32_t n = 0, unit = 1;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') {
      if (name.size() - start == 9) return false;  // ten digits or more
      --start;
      n += unit * static_cast<uint32_t>(name[start] - '0');
      unit *= 10;
    }
    const size_t digits = name.size() - start;
    if (digits == 0 || (digits > 1 && name[start] == '0')) return false;
    *stem = name.substr(0, start);
    *counter = n;
    return true;
  }

  // The array of a stem, made empty when it has none.
  std::vector<int32_t>& array_of(std::string_view stem) {
    const long* index = stems_.find(stem);
    if (!index) {
      stems_.insert(stem, static_cast<long>(arrays_.size()));
      arrays_.emplace_back();
      for (RecentStem& recent : recent_stems_) recent = RecentStem{};
      return arrays_.back();
    }
    return arrays_[static_cast<size_t>(*index)];
  }

  HashedNames stems_;  // stem -> its array
  size_t counted_in_hash_ = 0;  // counted names held in the hashed part
  std::vector<std::vector<int32_t>> arrays_;
  size_t cells_ = 0;   // the cells of all arrays
  size_t count_ = 0;   // the names held
  HashedNames hashed_;
  mutable long found_ = 0;
  // Recent stems and their arrays (-1: none).
  struct RecentStem {
    uint64_t w0 = 0, w1 = 0;
    size_t size = SIZE_MAX;
    long array = -1;
  };
  mutable RecentStem recent_stems_[8];
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The value of a digit text, saturated far above any arity or state number.
long number_of(std::string_view s) {
  long v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    if (v > (1L << 40)) return 1L << 40;
  }
  return v;
}

// The states of a States line: names, and ranges such as q[0--60] that
// declare q0 ... q60. Most states of a large automaton are q and a counter
// (q0 ... q81327): those are marked by one bit each in a flat array indexed
// by the counter, with no hashing; the other names, and counters so large
// that the array would outgrow the states declared, go to the name table.
struct StateDecls {
  struct Range {
    std::string prefix;
    long low, high;
  };
  NameTable names;
  std::vector<Range> ranges;

  void declare(std::string_view q) {
    ++declared_;
    uint32_t n;
    if (q_counter(q, &n)) {
      const size_t bits = 64 * counted_.size();
      if (n >= bits) {
        const size_t size = std::max<size_t>(n + size_t{1}, 2 * bits);
        if (size <= 4 * declared_ + 65536) counted_.resize((size + 63) / 64, 0);
      }
      if (n < 64 * counted_.size()) {
        counted_[n / 64] |= uint64_t{1} << (n % 64);
        return;
      }
    }
    names.insert(q, 0);
  }

  // Whether q is q and a counter marked in the flat array.
  bool counted(std::string_view q) const {
    uint32_t n;
    return q_counter(q, &n) && n / 64 < counted_.size() && (counted_[n / 64] >> (n % 64) & 1) != 0;
  }

  bool has(std::string_view q) const {
    return counted(q) || names.contains(q) || (!ranges.empty() && in_ranges(q));
  }

 private:
  // q = "q" + a decimal counter of one to nine digits without leading zeros.
  static bool q_counter(std::string_view q, uint32_t* counter) {
    if (q.size() < 2 || q.size() > 10 || q[0] != 'q' || (q[1] == '0' && q.size() > 2)) return false;
    uint32_t v = 0;
    for (size_t i = 1; i < q.size(); ++i) {
      const unsigned d = static_cast<unsigned char>(q[i]) - unsigned{'0'};
      if (d > 9) return false;
      v = v * 10 + d;
    }
    *counter = v;
    return true;
  }

  std::vector<uint64_t> counted_;  // a bit per counter
  size_t declared_ = 0;

  bool in_ranges(std::string_view q) const {
    for (const Range& r : ranges) {
      if (q.size() <= r.prefix.size() || q.substr(0, r.prefix.size()) != r.prefix) continue;
      std::string_view digits = q.substr(r.prefix.size());
      if (!all_digits(digits) || (digits.size() > 1 && digits[0] == '0')) continue;
      const long n = number_of(digits);
      if (n >= r.low && n <= r.high) return true;
    }
    return false;
  }
};

// What a bare name or a symbol of a term is, as the declarations say: its
// arity on the Ops line (or none), whether it is a variable, and whether it
// is a state of the approximation's States line. The answers for the names
// met last are kept, by the first sixteen bytes of the name, in a table that
// is emptied whenever declarations are read.
class NameKinds {
 public:
  static constexpr long kNoArity = -1;
  struct Kind {
    long arity = kNoArity;
    bool var = false, approx_state = false;
  };

  // Forgets every answer.
  void clear() {
    if (++generation_ == 0) {
      for (Slot& s : slots_) s = Slot{};
      generation_ = 1;
    }
  }

  // The kind of `name`; `answer` says it when it is not kept.
  template <typename Answer>
  Kind get(std::string_view name, const Answer& answer) {
    if (name.size() > 16) return answer(name);
    const uint64_t w0 = HashedNames::word(name.data(), name.size());
    const uint64_t w1 = name.size() > 8 ? HashedNames::word(name.data() + 8, name.size() - 8) : 0;
    const uint64_t h = (w0 ^ (w1 * 0x9E3779B97F4A7C15ull) ^ name.size()) * 0xBF58476D1CE4E5B9ull;
    Slot* s = &slots_[h >> (64 - bits_)];
    if (s->generation == generation_ && s->size == name.size() && s->w0 == w0 && s->w1 == w1) {
      return s->kind;
    }
    if (++misses_ > 4 * slots_.size() && bits_ < kBits) {
      // The table starts small, so that a short text does not pay for the
      // pages of a large one; it grows when the answers no longer fit.
      ++bits_;
      misses_ = 0;
      slots_.assign(size_t{1} << bits_, Slot{});
      s = &slots_[h >> (64 - bits_)];
    }
    *s = Slot{w0, w1, name.size(), generation_, answer(name)};
    return s->kind;
  }

 private:
  static constexpr int kFirstBits = 6;
  static constexpr int kBits = 11;  // at most
  struct Slot {
    uint64_t w0 = 0, w1 = 0;
    size_t size = 0;
    uint64_t generation = 0;  // 0: empty
    Kind kind;
  };
  int bits_ = kFirstBits;
  size_t misses_ = 0;
  std::vector<Slot> slots_ = std::vector<Slot>(size_t{1} << kFirstBits);
  uint64_t generation_ = 1;
};

// Tokens of the completion-tool input: names ([A-Za-z0-9_]+) and the
// punctuation ( ) , : [ ] -> --, separated by spaces and tabs.
enum class Tok { Name, LParen, RParen, Comma, Colon, LBracket, RBracket, Arrow, DashDash, End, Bad };

struct NameChars {
  bool is[256] = {};
  bool blank[256] = {};
  constexpr NameChars() {
    for (int c = '0'; c <= '9'; ++c) is[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) is[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) is[c] = true;
    is[static_cast<unsigned char>('_')] = true;
    blank[static_cast<unsigned char>(' ')] = true;
    blank[static_cast<unsigned char>('\t')] = true;
    blank[static_cast<unsigned char>('\r')] = true;
  }
};
constexpr NameChars kNameChars;

class Lexer {
 public:
  // REQUIRES: the byte after `line` is readable and is "\n" or "\0".
  explicit Lexer(std::string_view line) : s_(line) { next(); }

  Tok tok() const { return tok_; }
  // The text of the current token (the byte itself for Bad).
  std::string_view text() const { return text_; }

  void next() {
    const size_t n = s_.size();
    const char* const s = s_.data();
    size_t p = p_;
    // The byte after a line is its line feed, or the string's terminating
    // null: neither is a blank nor a name byte, so the scans below stop there
    // without a bound check.
    while (kNameChars.blank[static_cast<unsigned char>(s[p])]) ++p;
    if (p >= n) {
      p_ = p;
      tok_ = Tok::End;
      text_ = {};
      return;
    }
    const size_t start = p;
    const unsigned char c = static_cast<unsigned char>(s[p]);
    if (kNameChars.is[c]) {
      while (kNameChars.is[static_cast<unsigned char>(s[p])]) ++p;
      p_ = p;
      tok_ = Tok::Name;
      text_ = std::string_view(s + start, p - start);
      return;
    }
    p_ = p;
    ++p_;
    switch (c) {
      case '(': tok_ = Tok::LParen; break;
      case ')': tok_ = Tok::RParen; break;
      case ',': tok_ = Tok::Comma; break;
      case ':': tok_ = Tok::Colon; break;
      case '[': tok_ = Tok::LBracket; break;
      case ']': tok_ = Tok::RBracket; break;
      case '-':
        if (p_ < n && (s_[p_] == '>' || s_[p_] == '-')) {
          tok_ = s_[p_] == '>' ? Tok::Arrow : Tok::DashDash;
          ++p_;
        } else {
          tok_ = Tok::Bad;
        }
        break;
      default: tok_ = Tok::Bad; break;
    }
    text_ = std::string_view(s + start, p_ - start);
  }

 private:
  std::string_view s_;
  size_t p_ = 0;
  Tok tok_ = Tok::End;
  std::string_view text_;
};

// The sections of the text, in the order of their header lines.
enum class Section {
  Start, Ops, Vars, Trs, Automaton, States, Final, Prior, Transitions,
  Approximation, ApproxStates, Rules, Properties,
};

struct Header {
  Section section;
  std::string_view word, second;  // the line's first word (and second, if any)
  const char* name;               // the section as a fault names it
};

constexpr Header kHeaders[] = {
    {Section::Ops, "Ops", {}, "Ops"},
    {Section::Vars, "Vars", {}, "Vars"},
    {Section::Trs, "TRS", {}, "TRS"},
    {Section::Automaton, "Automaton", {}, "Automaton"},
    {Section::States, "States", {}, "States"},
    {Section::Final, "Final", "States", "Final States"},
    {Section::Prior, "Prior", {}, "Prior"},
    {Section::Transitions, "Transitions", {}, "Transitions"},
    {Section::Approximation, "Approximation", {}, "Approximation"},
    {Section::ApproxStates, "States", {}, "Approximation"},
    {Section::Rules, "Rules", {}, "Approximation"},
    {Section::Properties, "PropertiesDeclaration", {}, "PropertiesDeclaration"},
};
constexpr size_t kHeaderCount = sizeof kHeaders / sizeof kHeaders[0];

// How the bare names of a term are read.
enum class Leaves {
  Plain,     // a variable, or a constant declared with arity 0
  Left,      // the same, and its variables are collected (a rule's left side)
  Right,     // the same, and its variables must have been collected (W4)
  Approx,    // also a state of the approximation's States line
};

std::string arity_text(long n) {
  return n == 1 ? "1 argument" : std::to_string(n) + " arguments";
}

}  // namespace

struct WellFormednessCheck::Reader {
  // Declarations read so far.
  NameKinds kinds;
  struct SeenState {
    uint64_t w0 = 0;  // the name's bytes, zero-padded
    size_t size = 0;
    uint64_t generation = 0;  // 0: empty
    bool declared = false;
  };
  // Starts small and grows, as the table of NameKinds does.
  static constexpr int kSeenFirstBits = 6;
  static constexpr int kSeenBits = 11;  // at most
  int seen_bits = kSeenFirstBits;
  size_t seen_misses = 0;
  std::vector<SeenState> seen_states = std::vector<SeenState>(size_t{1} << kSeenFirstBits);
  uint64_t seen_generation = 1;
  NameTable ops;
  NameTable vars;
  StateDecls automaton_states, approx_states;

  // Where the reading is.
  Section section = Section::Start;
  const char* section_name = "Ops";
  size_t next_header = 0;
  size_t item = 0;
  std::string_view line;  // the line being read
  std::string pending;    // the start of a line that a later piece ends

  // Scratch of one item.
  struct Frame {
    std::string_view name;
    long args;
  };
  std::vector<Frame> frames;
  std::vector<std::string_view> left_vars;  // sorted once the left side is read
  std::vector<std::pair<long, long>> open_arities;  // declared, and read so far

  std::optional<IllFormedOutputFailure::Detail> fault;

  // When the whole text is given at once, the Prior items, which the writer
  // repeats at the end of the Transitions section: a Transitions item equal
  // to the next of them was checked already, under the same declarations.
  // The items lie in the text one per line, from the first to the last, with
  // only blank lines between them: the bytes from the next one not yet met
  // again to the end of the last are all that is kept of them.
  bool whole_text = false;
  const char* next_prior = nullptr;
  const char* prior_end = nullptr;

  void prior_item(std::string_view l) {
    if (!whole_text) return;
    if (!next_prior) next_prior = l.data();
    prior_end = l.data() + l.size();
  }
  // Whether l is the next Prior item, which it then passes.
  bool repeats_prior_item(std::string_view l) {
    while (next_prior < prior_end) {
      // Most often the next line is the next item.
      if (!kNameChars.blank[static_cast<unsigned char>(*next_prior)] && *next_prior != '\n') {
        const size_t left = static_cast<size_t>(prior_end - next_prior);
        if (l.size() > left || std::memcmp(next_prior, l.data(), l.size()) != 0 ||
            (l.size() < left && next_prior[l.size()] != '\n')) {
          return false;
        }
        next_prior += l.size() + 1;
        return true;
      }
      const char* end = static_cast<const char*>(
          std::memchr(next_prior, '\n', static_cast<size_t>(prior_end - next_prior)));
      if (!end) end = prior_end;
      const std::string_view candidate(next_prior, static_cast<size_t>(end - next_prior));
      if (!blank(candidate)) {
        if (candidate != l) return false;
        next_prior = end + 1;
        return true;
      }
      next_prior = end + 1;
    }
    return false;
  }
  static bool blank(std::string_view l) {
    for (char c : l) {
      if (!kNameChars.blank[static_cast<unsigned char>(c)]) return false;
    }
    return true;
  }

  // The last line, when it was a transition that passed by transition_passes
  // (empty otherwise).
  std::string_view last_passed;

  bool fail(const char* check, std::string problem, std::string_view name) {
    if (!fault) {
      IllFormedOutputFailure::Detail d;
      d.check = check;
      d.problem = std::move(problem);
      d.name = std::string(name);
      d.section = section_name;
      d.item = item;
      d.item_text = std::string(line);
      fault = std::move(d);
    }
    return false;
  }

  // A token the section's grammar does not allow at its place.
  bool unreadable(const Lexer& lx, const char* expected) {
    std::string got = lx.tok() == Tok::End ? "the end of the line"
                                           : "\"" + std::string(lx.text()) + "\"";
    return fail("W2", std::string("the line does not read: ") + expected + " expected, " + got +
                          " found",
                lx.text());
  }

  // W2 for a symbol applied to `args` arguments.
  bool symbol(std::string_view name, long args) {
    const long* arity = ops.find(name);
    if (!arity) {
      return fail("W2", std::string(name) + " is applied to " + arity_text(args) +
                            " but is not declared on the Ops line",
                  name);
    }
    if (*arity != args) {
      return fail("W2", std::string(name) + " is applied to " + arity_text(args) +
                            " but declared " + std::string(name) + ":" + std::to_string(*arity),
                  name);
    }
    return true;
  }

  // W2 (and W4 on a rule's sides) for a bare name.
  bool leaf(std::string_view name, Leaves mode) {
    if (vars.contains(name)) {
      if (mode == Leaves::Left) left_vars.push_back(name);
      if (mode == Leaves::Right &&
          !std::binary_search(left_vars.begin(), left_vars.end(), name)) {
        return fail("W4", "the variable " + std::string(name) +
                              " of the right-hand side does not occur in the left-hand side",
                    name);
      }
      return true;
    }
    if (mode == Leaves::Approx && approx_states.has(name)) return true;
    const long* arity = ops.find(name);
    if (!arity) {
      return fail("W2", std::string(name) +
                            " is neither a variable of the Vars line nor declared on the Ops line",
                  name);
    }
    if (*arity != 0) {
      return fail("W2", std::string(name) + " is used without arguments but declared " +
                            std::string(name) + ":" + std::to_string(*arity),
                  name);
    }
    return true;
  }

  // term = NAME [ "(" [ term { "," term } ] ")" ], read without recursion.
  bool term(Lexer& lx, Leaves mode) {
    frames.clear();
    for (;;) {
      if (lx.tok() != Tok::Name) return unreadable(lx, "a name");
      const std::string_view name = lx.text();
      lx.next();
      if (lx.tok() == Tok::LParen) {
        lx.next();
        if (lx.tok() != Tok::RParen) {
          frames.push_back({name, 0});
          continue;
        }
        lx.next();
        if (!symbol(name, 0)) return false;
      } else if (!leaf(name, mode)) {
        return false;
      }
      // A term is complete: it is an argument of the innermost open
      // application, if any.
      for (;;) {
        if (frames.empty()) return true;
        ++frames.back().args;
        if (lx.tok() == Tok::Comma) {
          lx.next();
          break;
        }
        if (lx.tok() != Tok::RParen) return unreadable(lx, "\",\" or \")\"");
        lx.next();
        const Frame done = frames.back();
        frames.pop_back();
        if (!symbol(done.name, done.args)) return false;
      }
    }
  }

  bool expect(Lexer& lx, Tok t, const char* what) {
    if (lx.tok() != t) return unreadable(lx, what);
    lx.next();
    return true;
  }

  bool end_of_line(Lexer& lx) { return lx.tok() == Tok::End || unreadable(lx, "the end of the line"); }

  // A TRS item: term "->" term.
  void rule(Lexer& lx) {
    left_vars.clear();
    if (!term(lx, Leaves::Left) || !expect(lx, Tok::Arrow, "\"->\"")) return;
    std::sort(left_vars.begin(), left_vars.end());
    if (!term(lx, Leaves::Right)) return;
    end_of_line(lx);
  }

  // A state of a transition: a bare name declared on the automaton's States
  // line (W5).
  bool state(Lexer& lx) {
    if (lx.tok() != Tok::Name) return unreadable(lx, "a state");
    const std::string_view q = lx.text();
    lx.next();
    if (lx.tok() == Tok::LParen) {
      return fail("W5", "the transition is not flat: " + std::string(q) +
                            "(...) stands where a state must",
                  q);
    }
    if (!automaton_states.has(q)) {
      return fail("W5", std::string(q) + " is not declared on the automaton's States line", q);
    }
    return true;
  }

  // True when `l` is a transition that passes every check: the common case,
  // read in one pass over the bytes. Any other line (a fault, a blank line, a
  // header) is left to the reading by tokens, which names the fault.
  // REQUIRES: the byte after `l` is readable and is "\n" or "\0".
  // Whether `q` is declared on the automaton's States line; the answers for
  // the short names met last are kept until the next header line.
  bool automaton_state(std::string_view q) {
    if (automaton_states.counted(q)) return true;
    if (q.size() > 8) return automaton_states.has(q);
    const uint64_t w0 = HashedNames::word(q.data(), q.size());
    const uint64_t h = (w0 ^ q.size()) * 0x9E3779B97F4A7C15ull;
    SeenState* seen = &seen_states[h >> (64 - seen_bits)];
    if (seen->generation == seen_generation && seen->w0 == w0 && seen->size == q.size()) {
      return seen->declared;
    }
    if (++seen_misses > 4 * seen_states.size() && seen_bits < kSeenBits) {
      ++seen_bits;
      seen_misses = 0;
      seen_states.assign(size_t{1} << seen_bits, SeenState{});
      seen = &seen_states[h >> (64 - seen_bits)];
    }
    *seen = SeenState{w0, q.size(), seen_generation, automaton_states.has(q)};
    return seen->declared;
  }

  // The last two transitions that passed by transition_passes, since the
  // last line that did not (text empty: none); copies of them when the text
  // comes in pieces. Where the reading of each can resume: the offset just
  // past each "," of its arguments (the first kResumes of them), with the
  // arguments read by then; the arity of its head; and where its target state
  // is. Transitions often differ from one of the two before them only in
  // their last arguments (the writer alternates two kinds of line): the part
  // of a line equal to one of them up to one of its "," reads as that one
  // did, under the same declarations, so the reading starts there.
  struct Resume {
    size_t offset;
    long args;
  };
  static constexpr size_t kResumes = 32;
  struct Passed {
    std::string_view text;
    std::string copy;
    Resume resumes[kResumes] = {};
    size_t resume_count = 0;
    long arity = 0;
    size_t to_offset = 0, to_size = 0;
  };
  Passed passed[2];
  size_t newest = 0;  // the index in passed of the last of them

  void forget_passed() {
    last_passed = {};
    passed[0].text = {};
    passed[1].text = {};
  }

  // The length of the common prefix of a and b, compared a word at a time.
  static size_t common_prefix(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i + 8 <= n) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) {
        if constexpr (std::endian::native == std::endian::little) {
          return i + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
        }
        break;
      }
      i += 8;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
  }

  bool transition_passes(std::string_view l) {
    const char* const begin = l.data();
    const char* p = begin;
    const char* const end = p + l.size();
    const auto blanks = [&] {
      while (kNameChars.blank[static_cast<unsigned char>(*p)]) ++p;
    };
    const auto name = [&] {
      const char* start = p;
      while (kNameChars.is[static_cast<unsigned char>(*p)]) ++p;
      return std::string_view(start, static_cast<size_t>(p - start));
    };
    long args = 0;
    size_t resumes_now = 0;
    bool in_args = false;
    std::string_view head;
    // This line replaces the older of the two; its resume points are
    // written there as they are read.
    Passed& into = passed[1 - newest];
    long resumed_arity = 0;
    for (size_t from = 0; from < 2; ++from) {
      const Passed& before = passed[from];
      if (before.text.empty() || before.resume_count <= resumes_now) continue;
      const size_t common = common_prefix(l, before.text);
      size_t k = before.resume_count;
      while (k > resumes_now && before.resumes[k - 1].offset > common) --k;
      if (k > resumes_now) {
        if (&before != &into) std::copy(before.resumes, before.resumes + k, into.resumes);
        p = begin + before.resumes[k - 1].offset;
        args = before.resumes[k - 1].args;
        resumes_now = k;
        resumed_arity = before.arity;
        in_args = true;
      }
    }
    if (!in_args) {
      blanks();
      head = name();
      if (head.empty()) return false;
      blanks();
      if (*p == '(') {
        ++p;
        blanks();
        if (*p == ')') {
          ++p;
        } else {
          in_args = true;
        }
      }
    }
    if (in_args) {
      for (;;) {
        blanks();
        const std::string_view q = name();
        if (q.empty() || !automaton_state(q)) return false;
        ++args;
        blanks();
        if (*p == ')') break;
        if (*p != ',') return false;
        ++p;
        if (resumes_now < kResumes) into.resumes[resumes_now++] = Resume{static_cast<size_t>(p - begin), args};
      }
      ++p;
    }
    blanks();
    if (p[0] != '-' || p[1] != '>') return false;  // p[0] == '-' puts p[1] in bounds
    p += 2;
    blanks();
    const std::string_view to = name();
    if (to.empty()) return false;
    blanks();
    if (p != end) return false;
    long arity;
    if (head.empty()) {
      arity = resumed_arity;  // the head of the transition this one begins with
    } else {
      const long* found = ops.find(head);
      if (!found) return false;
      arity = *found;
    }
    if (arity != args) return false;
    const auto same_to = [&](const Passed& before) {
      return !before.text.empty() && to.size() == before.to_size &&
             std::memcmp(to.data(), before.text.data() + before.to_offset, to.size()) == 0;
    };
    // A short state is answered as fast by automaton_state.
    if (!(to.size() > 8 && (same_to(passed[0]) || same_to(passed[1]))) && !automaton_state(to)) {
      return false;
    }
    if (whole_text) {
      into.text = l;
    } else {
      into.copy.assign(l);
      into.text = into.copy;
    }
    into.resume_count = resumes_now;
    into.arity = arity;
    into.to_offset = static_cast<size_t>(to.data() - begin);
    into.to_size = to.size();
    newest = 1 - newest;
    return true;
  }

  NameKinds::Kind kind_of(std::string_view name) {
    // No name is both a variable and a symbol (the Vars line would have been
    // refused), and the approximation's states matter only for a bare name
    // that is neither a variable nor a constant.
    return kinds.get(name, [this](std::string_view n) {
      NameKinds::Kind k;
      k.var = vars.contains(n);
      if (k.var) return k;
      if (const long* arity = ops.find(n)) k.arity = *arity;
      k.approx_state = k.arity != 0 && section == Section::Rules && approx_states.has(n);
      return k;
    });
  }

  // True when `l` is a TRS item (rules = false) or an approximation rule
  // (rules = true) that passes every check: the common case, read in one
  // pass over the bytes. Any other line is left to the reading by tokens,
  // which decides and names the fault.
  // REQUIRES: the byte after `l` is readable and is "\n" or "\0".
  bool term_line_passes(std::string_view l, bool rules) {
    const char* p = l.data();
    const char* const end = p + l.size();
    const auto blanks = [&] {
      while (kNameChars.blank[static_cast<unsigned char>(*p)]) ++p;
    };
    const auto name = [&] {
      blanks();
      const char* const start = p;
      while (kNameChars.is[static_cast<unsigned char>(*p)]) ++p;
      return std::string_view(start, static_cast<size_t>(p - start));
    };
    const auto arrow = [&] {
      blanks();
      if (p[0] != '-' || p[1] != '>') return false;  // p[0] == '-' puts p[1] in bounds
      p += 2;
      return true;
    };
    const auto punct = [&](char c) {
      blanks();
      if (*p != c) return false;
      ++p;
      return true;
    };
    // The variables of a rule's left-hand side, sorted once it is read when
    // they are many.
    left_vars.clear();
    bool left_sorted = false;
    const auto on_left = [&](std::string_view v) {
      for (std::string_view seen : left_vars) {
        if (seen == v) return true;
      }
      return false;
    };
    // Leaves: 0 a rule's left side, 1 its right side, 2 an approximation rule.
    const auto leaf = [&](std::string_view n, int leaves) {
      const NameKinds::Kind k = kind_of(n);
      if (k.var) {
        if (leaves == 0) {
          left_vars.push_back(n);
          return true;
        }
        if (leaves == 2) return true;
        return left_sorted ? std::binary_search(left_vars.begin(), left_vars.end(), n) : on_left(n);
      }
      if (leaves == 2 && k.approx_state) return true;
      return k.arity == 0;
    };
    // term = NAME [ "(" [ term { "," term } ] ")" ], read without recursion.
    const auto term = [&](int leaves) {
      open_arities.clear();
      for (;;) {
        const std::string_view n = name();
        if (n.empty()) return false;
        blanks();
        if (*p == '(') {
          ++p;
          blanks();
          const long arity = kind_of(n).arity;
          if (*p != ')') {
            if (arity <= 0) return false;
            open_arities.push_back({arity, 0});
            continue;
          }
          ++p;
          if (arity != 0) return false;
        } else if (!leaf(n, leaves)) {
          return false;
        }
        // A term is complete: it is an argument of the innermost open
        // application, if any.
        for (;;) {
          if (open_arities.empty()) return true;
          ++open_arities.back().second;
          blanks();
          if (*p == ',') {
            ++p;
            break;
          }
          if (*p != ')') return false;
          ++p;
          if (open_arities.back().first != open_arities.back().second) return false;
          open_arities.pop_back();
        }
      }
    };
    if (!rules) {
      if (!term(0) || !arrow()) return false;
      if (left_vars.size() > 16) {
        std::sort(left_vars.begin(), left_vars.end());
        left_sorted = true;
      }
      if (!term(1)) return false;
    } else {
      const auto target = [&] {
        const std::string_view n = name();
        return !n.empty() && leaf(n, 2);
      };
      if (!punct('[') || !term(2) || !arrow() || !target() || !punct(']') || !arrow() ||
          !punct('[')) {
        return false;
      }
      for (;;) {
        blanks();
        if (*p == ']') break;
        if (!term(2) || !arrow() || !target()) return false;
      }
      ++p;
    }
    blanks();
    return p == end;
  }

  // A Prior or Transitions item: NAME [ "(" [ state { "," state } ] ")" ]
  // "->" state. Its head is always a symbol.
  void transition(Lexer& lx) {
    if (lx.tok() != Tok::Name) {
      unreadable(lx, "a symbol");
      return;
    }
    const std::string_view head = lx.text();
    lx.next();
    long args = 0;
    if (lx.tok() == Tok::LParen) {
      lx.next();
      if (lx.tok() == Tok::RParen) {
        lx.next();
      } else {
        for (;;) {
          if (!state(lx)) return;
          ++args;
          if (lx.tok() == Tok::Comma) {
            lx.next();
            continue;
          }
          if (!expect(lx, Tok::RParen, "\",\" or \")\"")) return;
          break;
        }
      }
    }
    if (!symbol(head, args) || !expect(lx, Tok::Arrow, "\"->\"") || !state(lx)) return;
    end_of_line(lx);
  }

  // An approximation rule: "[" term "->" NAME "]" "->" "[" { term "->" NAME } "]".
  void approximation_rule(Lexer& lx) {
    if (!expect(lx, Tok::LBracket, "\"[\"") || !term(lx, Leaves::Approx) ||
        !expect(lx, Tok::Arrow, "\"->\"") || !term_name(lx) ||
        !expect(lx, Tok::RBracket, "\"]\"") || !expect(lx, Tok::Arrow, "\"->\"") ||
        !expect(lx, Tok::LBracket, "\"[\"")) {
      return;
    }
    while (lx.tok() != Tok::RBracket) {
      if (!term(lx, Leaves::Approx) || !expect(lx, Tok::Arrow, "\"->\"") || !term_name(lx)) {
        return;
      }
    }
    lx.next();
    end_of_line(lx);
  }

  // The NAME a normalisation target is: a bare name of an approximation rule.
  bool term_name(Lexer& lx) {
    if (lx.tok() != Tok::Name) return unreadable(lx, "a name");
    const std::string_view name = lx.text();
    lx.next();
    return leaf(name, Leaves::Approx);
  }

  // A PropertiesDeclaration item: "[" NUMBER ":" "[" { term } "]" "]".
  void property(Lexer& lx) {
    if (!expect(lx, Tok::LBracket, "\"[\"")) return;
    if (lx.tok() != Tok::Name || !all_digits(lx.text())) {
      unreadable(lx, "a rule number");
      return;
    }
    lx.next();
    if (!expect(lx, Tok::Colon, "\":\"") || !expect(lx, Tok::LBracket, "\"[\"")) return;
    while (lx.tok() != Tok::RBracket) {
      if (!term(lx, Leaves::Plain)) return;
    }
    lx.next();
    if (!expect(lx, Tok::RBracket, "\"]\"")) return;
    end_of_line(lx);
  }

  // The Ops line: { NAME ":" NUMBER } (W6, W1).
  void ops_line(Lexer& lx) {
    while (lx.tok() != Tok::End) {
      if (lx.tok() != Tok::Name) {
        unreadable(lx, "a name");
        return;
      }
      const std::string_view name = lx.text();
      lx.next();
      if (!expect(lx, Tok::Colon, "\":\"")) return;
      if (lx.tok() != Tok::Name || !all_digits(lx.text())) {
        unreadable(lx, "an arity");
        return;
      }
      const long arity = number_of(lx.text());
      const std::string_view group(name.data(), lx.text().data() + lx.text().size() - name.data());
      lx.next();
      if (all_digits(name)) {
        fail("W6", std::string(name) + " is declared on the Ops line but is made of digits only",
             name);
        return;
      }
      if (const long* first = ops.insert(name, arity)) {
        fail("W1", std::string(name) + " is declared twice on the Ops line (" +
                       std::string(name) + ":" + std::to_string(*first) + " and " +
                       std::string(group) + ")",
             name);
        return;
      }
    }
  }

  // The Vars line: { NAME } (W3).
  void vars_line(Lexer& lx) {
    while (lx.tok() != Tok::End) {
      if (lx.tok() != Tok::Name) {
        unreadable(lx, "a name");
        return;
      }
      const std::string_view name = lx.text();
      lx.next();
      if (ops.contains(name)) {
        fail("W3", std::string(name) + " is declared both on the Ops line and on the Vars line",
             name);
        return;
      }
      vars.insert(name, 0);
    }
  }

  // A States line: { NAME | NAME "[" NUMBER "--" NUMBER "]" }.
  void states_line(Lexer& lx, StateDecls& decls) {
    while (lx.tok() != Tok::End) {
      if (lx.tok() != Tok::Name) {
        unreadable(lx, "a state");
        return;
      }
      const std::string_view name = lx.text();
      lx.next();
      if (lx.tok() != Tok::LBracket) {
        decls.declare(name);
        continue;
      }
      lx.next();
      if (lx.tok() != Tok::Name || !all_digits(lx.text())) {
        unreadable(lx, "a number");
        return;
      }
      const long low = number_of(lx.text());
      lx.next();
      if (!expect(lx, Tok::DashDash, "\"--\"")) return;
      if (lx.tok() != Tok::Name || !all_digits(lx.text())) {
        unreadable(lx, "a number");
        return;
      }
      const long high = number_of(lx.text());
      lx.next();
      if (!expect(lx, Tok::RBracket, "\"]\"")) return;
      decls.ranges.push_back({std::string(name), low, high});
    }
  }

  // The Final States line: { NAME }, each a state of the automaton (W5).
  void final_line(Lexer& lx) {
    while (lx.tok() != Tok::End) {
      if (lx.tok() != Tok::Name) {
        unreadable(lx, "a state");
        return;
      }
      const std::string_view q = lx.text();
      lx.next();
      if (!automaton_states.has(q)) {
        fail("W5", "the final state " + std::string(q) +
                       " is not declared on the automaton's States line",
             q);
        return;
      }
    }
  }

  // True when the line is the header line the text must show next.
  bool is_next_header(const Lexer& first) const {
    if (next_header >= kHeaderCount || first.tok() != Tok::Name) return false;
    const Header& h = kHeaders[next_header];
    if (first.text() != h.word || line.find("->") != std::string_view::npos) return false;
    if (h.second.empty()) return true;
    Lexer second = first;
    second.next();
    return second.tok() == Tok::Name && second.text() == h.second;
  }

  void header_line(Lexer& lx) {
    kinds.clear();
    ++seen_generation;
    const Header& h = kHeaders[next_header++];
    section = h.section;
    section_name = h.name;
    item = 0;
    lx.next();
    if (!h.second.empty()) lx.next();
    switch (section) {
      case Section::Ops: ops_line(lx); return;
      case Section::Vars: vars_line(lx); return;
      case Section::Trs:
      case Section::Automaton:
      case Section::Approximation:
        if (expect(lx, Tok::Name, "a name")) end_of_line(lx);
        return;
      case Section::States: states_line(lx, automaton_states); return;
      case Section::ApproxStates: states_line(lx, approx_states); return;
      case Section::Final: final_line(lx); return;
      default: end_of_line(lx); return;
    }
  }

  void read_line(std::string_view l) {
    line = l;
    if (section == Section::Prior || section == Section::Transitions) {
      if (section == Section::Transitions && repeats_prior_item(l)) {
        ++item;
        return;
      }
      // The writer often prints one transition several times in a row: a
      // line equal to the transition before it, in the same section, passes
      // as that one did.
      if (l.size() == last_passed.size() && !l.empty() &&
          std::memcmp(l.data(), last_passed.data(), l.size()) == 0) {
        ++item;
        if (section == Section::Prior) prior_item(l);
        return;
      }
      if (transition_passes(l)) {
        ++item;
        if (section == Section::Prior) prior_item(l);
        last_passed = passed[newest].text;
        return;
      }
    }
    forget_passed();
    if ((section == Section::Trs || section == Section::Rules) &&
        term_line_passes(l, section == Section::Rules)) {
      ++item;
      return;
    }
    Lexer lx(l);
    if (lx.tok() == Tok::End) return;  // a blank line
    if (is_next_header(lx)) {
      header_line(lx);
      return;
    }
    ++item;
    switch (section) {
      case Section::Trs: rule(lx); return;
      case Section::Prior:
        prior_item(l);
        transition(lx);
        return;
      case Section::Transitions: transition(lx); return;
      case Section::Rules: approximation_rule(lx); return;
      case Section::Properties: property(lx); return;
      default:
        // Between header lines that have no items of their own.
        fail("W2", "a line that no section of the text holds", lx.text());
        return;
    }
  }

  void end_of_text() {
    if (!pending.empty()) {
      read_line(pending);
      pending.clear();
    }
    if (fault) return;
    // Every section is there; the properties may be missing.
    if (next_header + 1 < kHeaderCount) {
      const Header& h = kHeaders[next_header];
      line = {};
      item = 0;
      section_name = h.name;
      fail("W2", "the text ends before its " + std::string(h.word) + " line", h.word);
    }
  }
};

WellFormednessCheck::WellFormednessCheck() : reader_(std::make_unique<Reader>()) {}
WellFormednessCheck::~WellFormednessCheck() = default;

void WellFormednessCheck::feed(std::string_view chunk) {
  Reader& r = *reader_;
  while (!r.fault && !chunk.empty()) {
    const size_t nl = chunk.find('\n');
    if (nl == std::string_view::npos) {
      r.pending.append(chunk);
      return;
    }
    if (r.pending.empty()) {
      r.read_line(chunk.substr(0, nl));
    } else {
      r.pending.append(chunk.substr(0, nl));
      r.read_line(r.pending);
      r.pending.clear();
    }
    chunk.remove_prefix(nl + 1);
  }
}

void WellFormednessCheck::finish() {
  Reader& r = *reader_;
  if (!r.fault) r.end_of_text();
  if (r.fault) throw IllFormedOutputFailure(*r.fault);
}

const std::optional<IllFormedOutputFailure::Detail>& WellFormednessCheck::fault() const {
  return reader_->fault;
}

void check_well_formedness(std::string_view text) {
  WellFormednessCheck check;
  check.reader_->whole_text = true;
  check.feed(text);
  check.finish();
}

}  // namespace velor
