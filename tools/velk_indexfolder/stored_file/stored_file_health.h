// SPDX-License-Identifier: MIT
// Whether the stored configuration file can be trusted: the library reads
// whatever it can from a damaged file (the part before the damage, an empty
// list for an unreadable one), so a command that shows or applies against
// the stored list first looks at the file itself.
#ifndef VELK_INDEXFOLDER_STORED_FILE_HEALTH_H
#define VELK_INDEXFOLDER_STORED_FILE_HEALTH_H

#include <optional>
#include <string>
#include <string_view>

#include <json/json.h>

#include "input/text_lines.h"

namespace indexfolder {

struct StoredFileHealth {
    enum class State {
        Missing,     // no file: the empty list
        Healthy,     // a list of objects, as the library writes it (comments allowed)
        Damaged,     // cut short, junk after the value, not a list, ...
        Unreadable,  // cannot be opened or read, or not a regular file
    };
    State state = State::Missing;
    std::string problem;                   // Damaged, Unreadable: what is wrong
    std::optional<TextPosition> position;  // Damaged: where, when there is a place

    bool trustworthy() const { return state == State::Missing || state == State::Healthy; }
    // "FILE:LINE:COLUMN: the stored list is damaged: cut short", or
    // "FILE: the stored list cannot be read: Permission denied".
    std::string message() const;
};

// The health comes from the one read of the file (stored_read.h).
// A warning on standard error when the file is damaged or unreadable.
void warnUnlessTrustworthy(const StoredFileHealth& health);

// The health of a file that was read and holds `text`; when it reads
// whole, its list (without comments) goes into *whole when that is not null.
StoredFileHealth healthOfStoredText(std::string_view text, Json::Value* whole);
// The health of a file that could not be read: `error` as readRegularFile
// gives it (ENOENT: missing).
StoredFileHealth healthOfReadFailure(int error);

// "missing", "healthy", "damaged", "unreadable", as JSON output names them.
const char* stateName(StoredFileHealth::State state);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_STORED_FILE_HEALTH_H
