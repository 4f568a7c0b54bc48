// What one apply (or one look-up by path) learns from the share service,
// kept for the rest of that call: each share is looked up once, its location
// checked once, and the share database walked at most once. Nothing is kept
// between calls. Internal: not exported.
#ifndef VELK_SHARE_DIRECTORY_H
#define VELK_SHARE_DIRECTORY_H

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace VELKIndexUtils {

class ShareDirectory {
public:
    enum class Lookup {
        Found,        // the share service gave the share and its location
        Absent,       // the look-up failed and the database walk has no such share
        NotAnswered,  // the look-up failed, but the walk lists the share (or
                      // the record had no location): cannot tell
        Unusable,     // the look-up failed and the database cannot be opened
    };

    struct Share {
        Lookup lookup = Lookup::NotAnswered;
        std::string location;  // when Found
    };

    // The share of this name, looked up on first use. A failed look-up is
    // confirmed against one walk of the share database only when
    // `confirmAbsence` is true; otherwise it reads as NotAnswered.
    const Share& share(std::string_view name, bool confirmAbsence = true);

    // The disk path of a share path (share location joined with the folder
    // path), when its share is Found.
    std::optional<std::string> diskPathOf(std::string_view sharePath);

    // The location, resolved with realpath, of a Found share whose location is
    // an existing directory; nothing when it is not (the volume is offline)
    // or cannot be resolved. Computed once per share.
    const std::optional<std::string>& realLocationOf(std::string_view name);

    // True when `realPath` lies within the real location of some share: the
    // named share first, then, only when needed, every share of the
    // database (walked at most once).
    bool isInsideShares(const std::string& realPath, std::string_view ownShare);

    // True once a look-up met a database that could not be opened.
    bool databaseUnusable() const { return databaseUnusable_; }

private:
    bool walkDatabase();

    std::unordered_map<std::string, Share> shares_;
    std::unordered_map<std::string, std::optional<std::string>> realLocations_;
    // Filled by the one walk: every share's name and location.
    std::optional<std::vector<std::pair<std::string, std::string>>> walked_;
    bool databaseUnusable_ = false;
};

}  // namespace VELKIndexUtils

#endif  // VELK_SHARE_DIRECTORY_H
