// OpenTable and the hash functions, checked against std::unordered_map under
// random operations, with hashes chosen to collide and to wrap around the
// end of the slot array.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/hash_mix.h"
#include "core/hash_table.h"

namespace velor {
namespace {

// Keys with a chosen hash: the hash is taken from a function of the key that
// a test sets, so that many keys share a hash or a slot.
struct KeyTraits {
  struct Entry {
    uint64_t key = UINT64_MAX;
    uint64_t hash = 0;
    int value = 0;
  };
  static Entry free_entry() { return Entry{}; }
  static bool is_free(const Entry& e) { return e.key == UINT64_MAX; }
  static uint64_t hash(const Entry& e) { return e.hash; }
  static constexpr unsigned kMaxLoadPercent = 50;
};
using Table = OpenTable<KeyTraits>;

// Inserts key -> value unless present (the first value stays); true if added.
bool add(Table& t, uint64_t key, uint64_t hash, int value) {
  if (t.slot_count() == 0) t.reserve(1);
  const size_t at = t.probe(hash, [&](const KeyTraits::Entry& e) { return e.key == key; });
  if (!t.is_free(at)) return false;
  t.fill(at, KeyTraits::Entry{key, hash, value});
  return true;
}

const KeyTraits::Entry* lookup(const Table& t, uint64_t key, uint64_t hash) {
  return t.find(hash, [&](const KeyTraits::Entry& e) { return e.key == key; });
}

TEST(OpenTable, AgreesWithAMapUnderEveryHashShape) {
  struct Shape {
    const char* name;
    uint64_t (*hash)(uint64_t key);
  };
  const Shape shapes[] = {
      {"mixed", [](uint64_t k) { return hash_mix(k); }},
      {"all equal", [](uint64_t) { return uint64_t{7}; }},
      {"few buckets", [](uint64_t k) { return k % 5; }},
      // Hashes whose low bits all point at the last slots: runs wrap around.
      {"at the end", [](uint64_t k) { return ~uint64_t{0} - (k % 3); }},
      {"identity", [](uint64_t k) { return k; }},
  };
  for (const Shape& shape : shapes) {
    std::mt19937_64 rng(42);
    Table t;
    std::unordered_map<uint64_t, int> model;
    for (int step = 0; step < 3000; ++step) {
      const uint64_t key = rng() % 700;
      const int value = static_cast<int>(rng() % 1000);
      const bool added = add(t, key, shape.hash(key), value);
      EXPECT_EQ(added, model.emplace(key, value).second) << shape.name << " key " << key;
      const uint64_t probe = rng() % 900;  // some never inserted
      const KeyTraits::Entry* e = lookup(t, probe, shape.hash(probe));
      auto it = model.find(probe);
      ASSERT_EQ(e != nullptr, it != model.end()) << shape.name << " key " << probe;
      if (e) {
        EXPECT_EQ(e->value, it->second) << shape.name;
      }
    }
    EXPECT_EQ(t.size(), model.size()) << shape.name;
    // Within its load, and the slot count a power of two.
    EXPECT_LE(2 * t.size(), t.slot_count()) << shape.name;
    EXPECT_EQ(t.slot_count() & (t.slot_count() - 1), 0u) << shape.name;
  }
}

TEST(OpenTable, BatchesAndSingleInsertionsFindTheSameEntries) {
  // Large enough for the region-ordered placement, small enough to be quick.
  for (size_t n : {size_t{10}, size_t{5000}, size_t{70000}}) {
    std::vector<KeyTraits::Entry> fresh;
    for (uint64_t k = 0; k < n; ++k) {
      fresh.push_back({k, k % 97 == 0 ? 3 : hash_mix(k), static_cast<int>(k)});
    }
    Table batch, one_by_one;
    add(batch, 1u << 30, 5, -1);  // an entry already there
    add(one_by_one, 1u << 30, 5, -1);
    batch.insert_batch(fresh);
    for (const KeyTraits::Entry& e : fresh) one_by_one.insert_new(e);
    for (const Table* t : {&batch, &one_by_one}) {
      ASSERT_EQ(t->size(), n + 1);
      EXPECT_LE(2 * t->size(), t->slot_count());
      for (const KeyTraits::Entry& e : fresh) {
        const KeyTraits::Entry* got = lookup(*t, e.key, e.hash);
        ASSERT_NE(got, nullptr) << e.key;
        EXPECT_EQ(got->value, e.value);
      }
      EXPECT_EQ(lookup(*t, 1u << 30, 5)->value, -1);
      EXPECT_EQ(lookup(*t, n + 1, hash_mix(n + 1)), nullptr);
    }
  }
}

TEST(OpenTable, ReserveClearAndEmptyTables) {
  Table t;
  EXPECT_EQ(lookup(t, 1, 1), nullptr);  // no slots yet
  t.reserve(100);
  const size_t slots = t.slot_count();
  EXPECT_GE(slots, 200u);
  for (uint64_t k = 0; k < 100; ++k) add(t, k, hash_mix(k), 0);
  EXPECT_EQ(t.slot_count(), slots);  // reserved room: no growth
  t.clear();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(lookup(t, 3, hash_mix(3)), nullptr);
  EXPECT_TRUE(add(t, 3, hash_mix(3), 9));
  EXPECT_EQ(lookup(t, 3, hash_mix(3))->value, 9);
}

TEST(OpenTable, HashedItemEntriesKeepTheirHashAndItem) {
  using Slot = HashedItemTraits<70>;
  const Slot::Entry e = Slot::make(0xdeadbeef, 12345);
  EXPECT_EQ(Slot::hash_of(e), 0xdeadbeefu);
  EXPECT_EQ(Slot::item_of(e), 12345u);
  EXPECT_FALSE(Slot::is_free(e));
  EXPECT_TRUE(Slot::is_free(Slot::free_entry()));
  OpenTable<Slot> t;
  for (uint32_t i = 0; i < 1000; ++i) {
    t.insert_new(Slot::make(static_cast<uint32_t>(hash_mix(i)), i));
  }
  EXPECT_LE(10 * t.size(), 7 * t.slot_count());
  for (uint32_t i = 0; i < 1000; ++i) {
    const uint32_t h = static_cast<uint32_t>(hash_mix(i));
    const Slot::Entry* got = t.find(h, [&](Slot::Entry x) { return Slot::item_of(x) == i; });
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Slot::hash_of(*got), h);
  }
}

TEST(HashMix, SpreadsNearbyInputsAndTextsOfEveryLength) {
  // Consecutive numbers land in distinct low bits (the slot positions).
  std::set<uint64_t> low;
  for (uint64_t k = 0; k < 4096; ++k) low.insert(hash_mix(k) & 0xffff);
  EXPECT_GT(low.size(), 3900u);
  // The fold depends on the order of what it folds.
  EXPECT_NE(hash_combine(hash_combine(0, 1), 2), hash_combine(hash_combine(0, 2), 1));
  // Texts of each length from 0 to 40 that differ in one byte, at any
  // position, hash apart; the hash reads only the text's own bytes.
  std::set<uint64_t> seen;
  size_t texts = 0;
  for (size_t n = 0; n <= 40; ++n) {
    std::string base(n, 'a');
    seen.insert(hash_text(base));
    ++texts;
    for (size_t i = 0; i < n; ++i) {
      std::string t = base;
      t[i] = 'b';
      seen.insert(hash_text(t));
      ++texts;
      // The same bytes inside a larger buffer hash alike.
      std::string wide = "xx" + t + "yy";
      EXPECT_EQ(hash_text(std::string_view(wide).substr(2, n)), hash_text(t));
    }
  }
  EXPECT_EQ(seen.size(), texts);
}

}  // namespace
}  // namespace velor
