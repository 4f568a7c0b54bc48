#include "apply/apply_journal.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "apply/folder_list.h"
#include "config/atomic_replace.h"
#include "config/conf_file_reader.h"
#include "config/fd_output.h"
#include "config/fixed_paths.h"
#include "config/json_nesting.h"
#include "log/system_log.h"
#include "path/entry_path.h"

namespace VELKIndexUtils {

namespace {

constexpr const char* kSections[] = {"deleted", "added", "updated"};

// One section, "name":["path",...], of every entry that has runs to owe.
void writeSection(std::ostream& out, const char* name, const Json::Value& list)
{
    out << Json::valueToQuotedString(name) << ":[";
    bool first = true;
    for (const Json::Value& entry : entriesOf(list)) {
        if (const auto path = acceptableEntryPath(entry)) {
            out << (first ? "" : ",") << Json::valueToQuotedString(std::string(*path).c_str());
            first = false;
        }
    }
    out << ']';
}

bool readPaths(const Json::Value& journal, const char* section, std::vector<std::string>& paths)
{
    const Json::Value& list = journal[section];
    if (!list.isArray()) {
        return false;
    }
    for (const Json::Value& path : list) {
        if (!path.isString()) {
            return false;
        }
        paths.push_back(path.asString());
    }
    return true;
}

}  // namespace

bool owesRuns(const IndexFolderAction& action)
{
    for (const Json::Value* list :
         {&action.deletedFolders, &action.addedFolders, &action.updatedFolders}) {
        for (const Json::Value& entry : entriesOf(*list)) {
            if (acceptableEntryPath(entry)) {
                return true;
            }
        }
    }
    return false;
}

int writeJournal(const IndexFolderAction& action)
{
    // Written straight from the classified lists: no copy of the paths is
    // held while the apply's lists are alive.
    const auto write = [&action](int fd) {
        return writeThrough(fd, [&action](std::ostream& out) {
            out << '{';
            writeSection(out, kSections[0], action.deletedFolders);
            out << ',';
            writeSection(out, kSections[1], action.addedFolders);
            out << ',';
            writeSection(out, kSections[2], action.updatedFolders);
            out << "}\n";
        });
    };
    // Never through a link planted at its path: the journal is ours alone.
    return replaceFile(paths::kJournalFile, write, false);
}

bool journalPresent()
{
    // Only a definite "not there" means nothing is owed.
    struct stat info;
    return lstat(paths::kJournalFile, &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

OwedWork readJournal()
{
    OwedWork owed;
    std::string text;
    const int error = readRegularFile(paths::kJournalFile, text);
    if (error != 0) {
        // Something that is no regular file is no journal: it owes the bits
        // only. A journal that cannot be read now still owes its runs.
        if (error != EINVAL && error != EISDIR) {
            owed.readError = error;
        }
        return owed;
    }
    Json::Value journal;
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &journal, nullptr) ||
            !journal.isObject()) {
            return owed;
        }
    } catch (const Json::Exception&) {
        rethrowUnlessNestingLimit(text);
        return owed;
    }
    owed.readable = readPaths(journal, kSections[0], owed.deleted) &&
                    readPaths(journal, kSections[1], owed.added) &&
                    readPaths(journal, kSections[2], owed.updated);
    if (!owed.readable) {
        owed = OwedWork();
    }
    return owed;
}

int removeJournal()
{
    if (unlink(paths::kJournalFile) != 0 && errno != ENOENT) {
        VELK_LOG(kRemoveFailed, paths::kJournalFile, strerror(errno));
        return -1;
    }
    syncDirectoryOf(paths::kJournalFile);
    return 0;
}

}  // namespace VELKIndexUtils
