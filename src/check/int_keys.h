// IntKeys: a set of short sequences of integers, each numbered in the order
// added and stored once in one pool. The completion's hot lookups (the
// critical pairs joined already, the groups of transitions a wildcard
// stood for) key on a few states and numbers; this keeps them off the heap
// one key at a time and off strings.
#ifndef VELOR_CHECK_INT_KEYS_H_
#define VELOR_CHECK_INT_KEYS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/hash_table.h"

namespace velor::check {

class IntKeys {
 public:
  // The number of the sequence [data, data + n), or -1 when absent.
  int32_t find(const int32_t* data, size_t n) const {
    if (table_.empty()) return -1;
    const uint64_t h = hash(data, n);
    const Entry* e = table_.find(h, [&](const Entry& x) { return x.hash == h && same(x.id, data, n); });
    return e ? e->id : -1;
  }
  int32_t find(const std::vector<int32_t>& key) const { return find(key.data(), key.size()); }

  // The number of the sequence, added unless present; `*added` (when given)
  // says whether it was added.
  int32_t insert(const int32_t* data, size_t n, bool* added = nullptr) {
    const int32_t known = find(data, n);
    if (added) *added = known < 0;
    if (known >= 0) return known;
    const int32_t id = static_cast<int32_t>(start_.size());
    start_.push_back(pool_.size());
    pool_.push_back(static_cast<int32_t>(n));
    pool_.insert(pool_.end(), data, data + n);
    table_.insert_new(Entry{hash(data, n), id});
    return id;
  }
  int32_t insert(const std::vector<int32_t>& key, bool* added = nullptr) {
    return insert(key.data(), key.size(), added);
  }

  size_t size() const { return start_.size(); }
  void clear() {
    pool_.clear();
    start_.clear();
    table_.clear();
  }
  size_t bytes() const {
    return pool_.capacity() * sizeof(int32_t) + start_.capacity() * sizeof(size_t) +
           table_.slot_count() * sizeof(Entry);
  }

 private:
  struct Entry {
    uint64_t hash;
    int32_t id;
  };
  struct Traits {
    using Entry = IntKeys::Entry;
    static Entry free_entry() { return {0, -1}; }
    static bool is_free(const Entry& e) { return e.id < 0; }
    static uint64_t hash(const Entry& e) { return e.hash; }
    static constexpr unsigned kMaxLoadPercent = 50;
  };
  static uint64_t hash(const int32_t* data, size_t n) {
    uint64_t h = 0xcbf29ce484222325ULL ^ n;
    for (size_t k = 0; k < n; ++k) h = (h ^ static_cast<uint32_t>(data[k])) * 0x100000001b3ULL;
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ULL;
    return h ^ (h >> 32);
  }
  bool same(int32_t id, const int32_t* data, size_t n) const {
    const size_t at = start_[static_cast<size_t>(id)];
    if (static_cast<size_t>(pool_[at]) != n) return false;
    for (size_t k = 0; k < n; ++k) {
      if (pool_[at + 1 + k] != data[k]) return false;
    }
    return true;
  }

  std::vector<int32_t> pool_;   // per sequence: its length, then its numbers
  std::vector<size_t> start_;   // sequence number -> its place in the pool
  OpenTable<Traits> table_;
};

}  // namespace velor::check

#endif  // VELOR_CHECK_INT_KEYS_H_
