/*
 * Answers the platform's share, spawn and signal calls from one State held for the whole process.
 * Shares keep the order they were added in, and a map leads from a name to its position. Look-ups
 * and cursors copy a share out into a heap record that the caller owns, and VELKShareSet brings a
 * changed status back. Call reset() and then addShare() before the code under measurement runs.
 */
#include "fake/share_service_fake.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/velk_platform.h"

namespace benchfake {

namespace {

struct Share {
    std::string name;
    std::string location;
    uint32_t status;
};

struct State {
    std::vector<Share> shares;
    std::unordered_map<std::string, std::size_t> indexByName;
    std::size_t stores = 0;
    std::size_t execs = 0;
    long liveRecords = 0;
};

State& state()
{
    static State instance;
    return instance;
}

// Fills a record the way a share service hands one out: its own copies of
// the texts, reusing the record that the caller passed back.
void fillRecord(ShareRecord** record, const Share& share)
{
    // The pointer must be null or a record filled here earlier. A reused record only swaps its two
    // texts, so the live count stays the same.
    if (*record == nullptr) {
        *record = static_cast<ShareRecord*>(std::calloc(1, sizeof(ShareRecord)));
        ++state().liveRecords;
    } else {
        std::free((*record)->name);
        std::free((*record)->location);
    }
    (*record)->name = strdup(share.name.c_str());
    (*record)->location = strdup(share.location.c_str());
    (*record)->status = share.status;
}

struct Cursor {
    std::size_t next = 0;
};

}  // namespace

void reset()
{
    // Records still held drop out of the count: freeing one afterwards takes it from 0 to -1.
    state() = State{};
}

void addShare(const std::string& name, const std::string& location, uint32_t status)
{
    // Must precede the push_back, as the old size is the new share's position. A repeated name
    // leads to the later share.
    state().indexByName[name] = state().shares.size();
    state().shares.push_back({name, location, status});
}

std::vector<uint32_t> statuses()
{
    std::vector<uint32_t> all;
    for (const Share& share : state().shares) {
        all.push_back(share.status);
    }
    return all;
}

void setStatuses(const std::vector<uint32_t>& statuses)
{
    // The shorter of the two lists ends the loop; shares beyond it keep their status.
    for (std::size_t i = 0; i < statuses.size() && i < state().shares.size(); ++i) {
        state().shares[i].status = statuses[i];
    }
}

std::size_t storeCount()
{
    return state().stores;
}

std::size_t execCount()
{
    return state().execs;
}

long liveRecords()
{
    return state().liveRecords;
}

}  // namespace benchfake

using benchfake::state;

extern "C" {

int VELKShareGet(const char* name, ShareRecord** record)
{
    auto it = state().indexByName.find(name);
    if (it == state().indexByName.end()) {
        return -1;
    }
    benchfake::fillRecord(record, state().shares[it->second]);
    return 0;
}

void VELKShareFree(ShareRecord* record)
{
    std::free(record->name);
    std::free(record->location);
    std::free(record);
    --state().liveRecords;
}

int VELKShareSet(const char* name, ShareRecord* record, int /*flags*/)
{
    auto it = state().indexByName.find(name);
    if (it == state().indexByName.end()) {
        return -1;
    }
    // Changes to the record's name or location are not stored.
    state().shares[it->second].status = record->status;
    ++state().stores;
    return 0;
}

ShareDB* VELKShareDBOpen(void)
{
    return reinterpret_cast<ShareDB*>(new benchfake::Cursor);
}

int VELKShareDBCursorGet(ShareDB* db, ShareRecord** record)
{
    auto* cursor = reinterpret_cast<benchfake::Cursor*>(db);
    // At the end the record stays untouched, so the caller still has the last one to free.
    if (cursor->next >= state().shares.size()) {
        return -1;
    }
    benchfake::fillRecord(record, state().shares[cursor->next++]);
    return 0;
}

void VELKShareDBClose(ShareDB* db)
{
    delete reinterpret_cast<benchfake::Cursor*>(db);
}

int VELKShareBinPathGet(const char* location, char* binPath, int size)
{
    const char* lastSlash = std::strrchr(location, '/');
    const auto length = lastSlash == nullptr ? 0 : static_cast<int>(lastSlash - location);
    // "/volume1/media" gives "/volume1", 8 characters, so size must be at least 9 for the
    // terminator.
    if (lastSlash == nullptr || length >= size) {
        return -1;
    }
    std::memcpy(binPath, location, static_cast<std::size_t>(length));
    binPath[length] = '\0';
    return 0;
}

int DORVUExec(const char*, const char*, const char*, const char*, const char*)
{
    ++state().execs;
    return 0;
}

int DORVUErrGet(void)
{
    return 0;
}

int DORVUProcSignalByPidFile(const char*, int)
{
    return -1;  // no daemon runs in a benchmark
}

}  // extern "C"
