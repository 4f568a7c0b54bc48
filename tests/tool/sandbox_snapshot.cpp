// SPDX-License-Identifier: MIT
#include "sandbox_snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "support/test_support.h"

namespace tooltest {

namespace {

// Turns the sandbox tree into a map from relative path to a text of its state, and compares two
// such maps. snapshotSandbox starts addTree at the root, which recurses through directories and
// records links without following them. Owners and timestamps are not recorded, so a change in
// those alone does not show.
std::string modeText(mode_t mode)
{
    char text[8];
    // The mask drops the file type bits: 0100644 becomes "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string linkTarget(const std::string& path)
{
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    // readlink adds no terminating null, so the length it returns bounds the string.
    return length < 0 ? std::string("?") : std::string(target, static_cast<size_t>(length));
}

void addTree(const std::string& root, const std::string& relative, SandboxSnapshot& snapshot)
{
    const std::string path = root + relative;
    struct stat info;
    // lstat keeps dangling links visible; a path that cannot be examined gets no entry.
    if (lstat(path.c_str(), &info) != 0) {
        return;
    }
    if (S_ISLNK(info.st_mode)) {
        snapshot[relative] = "link " + linkTarget(path);
    } else if (S_ISDIR(info.st_mode)) {
        snapshot[relative] = "dir " + modeText(info.st_mode);
        for (const std::string& name : testsupport::listDir(path)) {
            addTree(root, relative + "/" + name, snapshot);
        }
    } else if (S_ISREG(info.st_mode)) {
        snapshot[relative] = "file " + modeText(info.st_mode) + " " + testsupport::readFile(path);
    } else {
        snapshot[relative] = "other " + modeText(info.st_mode);
    }
}

}  // namespace

SandboxSnapshot snapshotSandbox()
{
    SandboxSnapshot snapshot;
    // The root's own key is the empty string, and its children start with a slash.
    addTree(testsupport::sandboxRoot(), "", snapshot);
    return snapshot;
}

std::string differences(const SandboxSnapshot& before, const SandboxSnapshot& after)
{
    std::string text;
    for (const auto& [path, state] : before) {
        auto now = after.find(path);
        if (now == after.end()) {
            text += "removed " + path + "\n";
        } else if (now->second != state) {
            text += "changed " + path + "\n";
        }
    }
    // Paths in both maps were handled above, so this pass adds only new ones.
    for (const auto& [path, state] : after) {
        if (before.count(path) == 0) {
            text += "created " + path + "\n";
        }
    }
    return text;
}

}  // namespace tooltest
