// SPDX-License-Identifier: MIT
#include "apply/folder_table.h"

#include <functional>
#include <utility>

namespace VELKIndexUtils {

namespace {

uint32_t hashOf(std::string_view path)
{
    return static_cast<uint32_t>(std::hash<std::string_view>()(path));
}

}  // namespace

size_t FolderTable::slotOf(std::string_view path, uint32_t hash) const
{
    const size_t mask = slots_.size() - 1;
    size_t slot = hash & mask;
    while (!slots_[slot].key.empty() && (slots_[slot].hash != hash || slots_[slot].key != path)) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

const FoundFolder* FolderTable::find(std::string_view path) const
{
    if (count_ == 0 || path.empty()) {
        return nullptr;
    }
    const Slot& slot = slots_[slotOf(path, hashOf(path))];
    return slot.key.empty() ? nullptr : &slot.found;
}

void FolderTable::keep(std::string_view path, const FoundFolder& found)
{
    if (path.empty()) {
        return;
    }
    // At most half full, so that a probe ends soon.
    if (2 * (count_ + 1) > slots_.size()) {
        grow(slots_.empty() ? 16 : 2 * slots_.size());
    }
    const uint32_t hash = hashOf(path);
    Slot& slot = slots_[slotOf(path, hash)];
    if (slot.key.empty()) {
        slot = Slot{path, hash, found};
        ++count_;
    }
}

void FolderTable::reserve(size_t count)
{
    size_t size = slots_.empty() ? 16 : slots_.size();
    while (size < 2 * count) {
        size *= 2;
    }
    if (size > slots_.size()) {
        grow(size);
    }
}

void FolderTable::keepOnly(bool (*keepIt)(const FoundFolder& found))
{
    FolderTable kept;
    for (const Slot& slot : slots_) {
        if (!slot.key.empty() && keepIt(slot.found)) {
            kept.keep(slot.key, slot.found);
        }
    }
    *this = std::move(kept);
}

void FolderTable::grow(size_t slots)
{
    std::vector<Slot> old(slots);
    old.swap(slots_);
    for (Slot& slot : old) {
        if (!slot.key.empty()) {
            slots_[slotOf(slot.key, slot.hash)] = slot;
        }
    }
}

}  // namespace VELKIndexUtils
