#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace tessellon {

// The last few values made from a key, found again by equal keys: for set-up work
// that recurs with the same inputs. A value whose making throws is not kept; the
// oldest value goes first. Thread-safe. `make` runs without the lock, so callers
// racing on a new key each make it once.
template <class Key, class Value, std::size_t capacity = 8>
class RecentCache {
public:
    template <class Make>
    Value get(const Key& key, Make&& make) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (const Value* found = find(key)) return *found;
        }
        Value value = std::forward<Make>(make)();
        std::lock_guard<std::mutex> lock(mutex_);
        if (find(key)) return value;
        if (entries_.size() == capacity) entries_.pop_front();
        entries_.push_back(Entry{key, value});
        return value;
    }

private:
    struct Entry {
        Key key;
        Value value;
    };

    const Value* find(const Key& key) const {
        for (const Entry& entry : entries_)
            if (entry.key == key) return &entry.value;
        return nullptr;
    }

    std::mutex mutex_;
    std::deque<Entry> entries_;
};

} // namespace tessellon
