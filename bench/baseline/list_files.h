// SPDX-License-Identifier: MIT
// The least ways of reading and storing a list that the library's open,
// save and apply are measured against, and the signals that follow a save.
// The writes store the text that toStyledString gives (or the text they are
// given), to a file of the caller's choosing.
#ifndef VELK_BENCH_LIST_FILES_H
#define VELK_BENCH_LIST_FILES_H

#include <string>

#include <json/json.h>

namespace baseline {

// An input file stream and jsoncpp's own parse of it, comments collected.
Json::Value parseFile(const std::string& path);

// The single synced write: open with O_WRONLY | O_CREAT | O_TRUNC | O_SYNC
// and mode 0777, one write of the whole styled text, the two signals, close.
// Not crash-safe: a crash after the open leaves a cut or empty file.
void saveInOneSyncedWrite(const Json::Value& folders, const std::string& path);

// The least a crash-safe replacement does: `text` written to a temporary
// file beside `path`, fsync, rename over `path`, fsync of the directory. No
// signal.
void replaceTextDurably(const std::string& text, const std::string& path);
// The same with jsoncpp's styled text of the list (toStyledString).
void replaceDurably(const Json::Value& folders, const std::string& path);

// The least an apply that stores what the file already holds does: the file
// read whole and compared with `text` byte for byte (failing the benchmark
// when they differ), then fsync of the file and of its directory. No write,
// no rename, no signal.
void keepSameText(const std::string& text, const std::string& path);

// An fsync of the directory that holds `path`.
void syncDirectoryOf(const std::string& path);

// SIGUSR2 to the indexing daemon and SIGCONT to the media server through
// their pid files in the sandbox, as every save sends them.
void signalDaemons();

}  // namespace baseline

#endif  // VELK_BENCH_LIST_FILES_H
