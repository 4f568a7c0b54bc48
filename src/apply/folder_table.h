// SPDX-License-Identifier: MIT
// The states of the folders an apply checked, by share path: an
// open-addressing table in one vector, so that a look-up costs one probe of
// a slot that holds the hash, and adding a folder costs no allocation of its
// own. The keys are views that the caller keeps alive. Internal: not
// exported.
#ifndef VELK_FOLDER_TABLE_H
#define VELK_FOLDER_TABLE_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "folders/folder_state.h"
#include "shares/share_record_cache.h"

namespace VELKIndexUtils {

struct FoundFolder {
    FolderState state = FolderState::Unreadable;
    ShareFailure failure;
};

class FolderTable {
public:
    // The state kept for `path`, or null.
    const FoundFolder* find(std::string_view path) const;

    // Keeps `found` for `path` (a view that must outlive the table); an
    // earlier answer for the same path stays.
    void keep(std::string_view path, const FoundFolder& found);

    // Makes room for `count` folders in all.
    void reserve(size_t count);

    // Keeps only the folders for which `keepIt` holds, in a table of their
    // size.
    void keepOnly(bool (*keepIt)(const FoundFolder& found));

    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }

private:
    struct Slot {
        std::string_view key;  // empty: a free slot (share paths never are)
        uint32_t hash = 0;
        FoundFolder found;
    };

    size_t slotOf(std::string_view path, uint32_t hash) const;
    void grow(size_t slots);

    std::vector<Slot> slots_;
    size_t count_ = 0;
};

}  // namespace VELKIndexUtils

#endif  // VELK_FOLDER_TABLE_H
