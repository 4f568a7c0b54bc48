#include "check_findings.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <velk/indexutils.h>

#include "apply/apply_plan.h"
#include "apply/apply_recovery.h"
#include "apply/share_bits.h"
#include "entry_table.h"
#include "json_words.h"
#include "library_repair.h"
#include "path/entry_path.h"
#include "path/folder_state.h"
#include "shares/share_directory.h"

namespace indexfolder {

namespace {

const char* const kMediaShares[] = {"photo", "music", "video"};

Finding finding(const std::string& text, const char* kind)
{
    Finding result{text, Json::Value(Json::objectValue)};
    result.json["kind"] = kind;
    return result;
}

Finding entryFinding(const std::string& text, const char* kind, const Json::Value& entry,
                     Json::ArrayIndex index)
{
    Finding result = finding(text, kind);
    result.json["element"] = index;
    result.json["entry"] = entry;
    return result;
}

bool isStoredDefault(const Json::Value& entry)
{
    const Json::Value* isDefault = memberOf(entry, "default");
    return isDefault != nullptr && isDefault->isBool() && isDefault->asBool();
}

// The paths of the default entries that the service links give now.
std::unordered_set<std::string> defaultEntryPaths()
{
    std::unordered_set<std::string> paths;
    for (const char* share : kMediaShares) {
        const Json::Value rule = VELKIndexUtils::createDefaultShareRule(share, FALSE);
        if (const auto path = VELKIndexUtils::entryPathView(rule)) {
            paths.emplace(*path);
        }
    }
    return paths;
}

// One pass over the stored entries: their folders, paths stored twice,
// entries inside another entry's folder, stale default entries.
class EntryChecks {
public:
    EntryChecks(const Json::Value& stored, std::vector<Finding>& findings)
        : stored_(stored), findings_(findings)
    {
        for (Json::ArrayIndex index = 0; index < stored.size(); ++index) {
            if (const auto path = VELKIndexUtils::entryPathView(stored[index])) {
                firstWithPath_.emplace(*path, index);
            }
        }
    }

    void run()
    {
        for (Json::ArrayIndex index = 0; index < stored_.size(); ++index) {
            checkFolder(stored_[index], index);
            if (const auto path = VELKIndexUtils::entryPathView(stored_[index])) {
                checkPath(stored_[index], index, *path);
            }
        }
    }

private:
    void checkFolder(const Json::Value& entry, Json::ArrayIndex index)
    {
        const VELKIndexUtils::FolderState state = VELKIndexUtils::folderStateOf(entry, shares_);
        if (state != VELKIndexUtils::FolderState::Present) {
            Finding folder = entryFinding(
                entryLabel(entry) + ": " + VELKIndexUtils::describe(state), "folder", entry, index);
            folder.json["reason"] = VELKIndexUtils::describe(state);
            findings_.push_back(folder);
        }
    }

    void checkPath(const Json::Value& entry, Json::ArrayIndex index, std::string_view path)
    {
        const std::string label = entryLabel(entry);
        const Json::ArrayIndex first = firstWithPath_.at(path);
        if (first != index) {
            Finding twice =
                entryFinding(label + ": stored twice (elements " + std::to_string(first) + " and " +
                                 std::to_string(index) + ")",
                             "duplicatePath", entry, index);
            twice.json["sameAs"] = first;
            findings_.push_back(twice);
        }
        if (const auto parent = nearestStoredParent(path)) {
            Finding nested =
                entryFinding(label + ": inside the folder of the entry " + std::string(*parent),
                             "nestedEntry", entry, index);
            nested.json["inside"] = std::string(*parent);
            findings_.push_back(nested);
        }
        if (isStoredDefault(entry) && defaultPaths_.count(std::string(path)) == 0) {
            findings_.push_back(
                entryFinding(label + ": a stored default entry that matches no default entry now "
                                     "(the effective list leaves it out)",
                             "staleDefault", entry, index));
        }
    }

    // The longest proper parent of `path`, on whole components, that is the
    // "path" of a stored entry other than a default entry: a folder entry
    // inside a media share is how that share's folder gets its own media
    // types, and is no finding.
    std::optional<std::string_view> nearestStoredParent(std::string_view path) const
    {
        for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
             slash = path.rfind('/', slash - 1)) {
            const std::string_view parent = path.substr(0, slash);
            const auto found = firstWithPath_.find(parent);
            if (found != firstWithPath_.end() && !isStoredDefault(stored_[found->second])) {
                return parent;
            }
        }
        return std::nullopt;
    }

    const Json::Value& stored_;
    std::vector<Finding>& findings_;
    std::unordered_map<std::string_view, Json::ArrayIndex> firstWithPath_;
    VELKIndexUtils::ShareDirectory shares_;
    const std::unordered_set<std::string> defaultPaths_ = defaultEntryPaths();
};

void checkShareBits(const Json::Value& stored, std::vector<Finding>& findings)
{
    std::vector<VELKIndexUtils::ShareBitChange> changes;
    if (!VELKIndexUtils::shareBitsOutOfStep(stored, changes)) {
        findings.push_back(finding("the share database cannot be opened", "shareDatabase"));
        return;
    }
    for (const VELKIndexUtils::ShareBitChange& change : changes) {
        Finding bit = finding(
            "share " + change.share +
                (change.set ? ": index folder bit clear, but the stored list has entries in it"
                            : ": index folder bit set, but the stored list has no entry in it"),
            "shareBit");
        bit.json["share"] = change.share;
        bit.json["indexFolderBit"] = change.set;
        findings.push_back(bit);
    }
}

void checkLeftovers(std::vector<Finding>& findings)
{
    if (VELKIndexUtils::applyWorkOwed()) {
        findings.push_back(
            finding("an interrupted apply still owes work ('velk-indexfolder recover' finishes it)",
                    "workOwed"));
    }
    for (const std::string& path : VELKIndexUtils::leftoverTemporaryFiles()) {
        Finding leftover = finding("leftover temporary file " + path, "temporaryFile");
        leftover.json["path"] = path;
        findings.push_back(leftover);
    }
}

}  // namespace

CheckResult checkDevice()
{
    CheckResult result;
    result.storedFile = storedFileHealth();
    if (!result.storedFile.trustworthy()) {
        Finding file = finding(result.storedFile.message(), "storedFile");
        file.json["state"] = stateName(result.storedFile.state);
        file.json["problem"] = result.storedFile.problem;
        result.findings.push_back(file);
    }
    const Json::Value stored = VELKIndexUtils::IndexFolderConfOpen();
    if (stored.isArray()) {
        result.storedEntries = stored.size();
        EntryChecks(stored, result.findings).run();
    }
    checkShareBits(stored.isArray() ? stored : Json::Value(Json::arrayValue), result.findings);
    checkLeftovers(result.findings);
    return result;
}

}  // namespace indexfolder
