// SPDX-License-Identifier: MIT
// Which paths a queue holds a pair for, as an index into the queue's own
// pairs: an open-addressing table of 8-byte slots (the hash of the path and
// the pair's place), so that the index of 150,000 pairs costs 2 MiB and no
// second copy of any path. Internal: not exported.
#ifndef VELK_QUEUED_PATHS_H
#define VELK_QUEUED_PATHS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace VELKIndexUtils {

class QueuedPaths {
    static constexpr unsigned kSectionShift = 30;
    static constexpr uint32_t kIndexMask = (uint32_t{1} << kSectionShift) - 1;

public:
    // A pair's place: its section and its index in it.
    static constexpr uint32_t placeOf(size_t section, size_t index)
    {
        return static_cast<uint32_t>(section << kSectionShift | index);
    }
    static constexpr size_t sectionOf(uint32_t place) { return place >> kSectionShift; }
    static constexpr size_t indexOf(uint32_t place) { return place & kIndexMask; }
    static constexpr size_t kMaxIndex = kIndexMask;

    // Notes the pair at `place` for `path`, unless a pair for `path` is
    // noted already; true when it was noted now. `pathAt` gives the path
    // of a pair noted before from its place.
    template <typename PathAt>
    bool insert(std::string_view path, uint32_t place, const PathAt& pathAt)
    {
        // At most three quarters full, so that a probe ends soon.
        if (4 * (count_ + 1) > 3 * slots_.size()) {
            grow(slots_.empty() ? 16 : 2 * slots_.size());
        }
        const uint32_t hash = hashOf(path);
        const size_t mask = slots_.size() - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            Slot& at = slots_[slot];
            if (at.place == 0) {
                at = Slot{hash, place + 1};
                ++count_;
                return true;
            }
            if (at.hash == hash && pathAt(at.place - 1) == path) {
                return false;
            }
        }
    }

    void clear()
    {
        slots_ = std::vector<Slot>();
        count_ = 0;
    }

private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t place = 0;  // the pair's place + 1; 0: a free slot
    };

    static uint32_t hashOf(std::string_view path)
    {
        return static_cast<uint32_t>(std::hash<std::string_view>()(path));
    }

    void grow(size_t slots)
    {
        std::vector<Slot> old(slots);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& from : old) {
            if (from.place != 0) {
                size_t slot = from.hash & mask;
                while (slots_[slot].place != 0) {
                    slot = (slot + 1) & mask;
                }
                slots_[slot] = from;
            }
        }
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
};

}  // namespace VELKIndexUtils

#endif  // VELK_QUEUED_PATHS_H
