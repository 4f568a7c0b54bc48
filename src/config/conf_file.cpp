// The two exported operations on the configuration file.
#include <fstream>
#include <iterator>
#include <string>

#include <velk/indexutils.h>

#include "config/conf_file_writer.h"
#include "config/conf_lock.h"
#include "config/daemon_signals.h"
#include "config/fixed_paths.h"
#include "config/misread_comments.h"

namespace VELKIndexUtils {

Json::Value IndexFolderConfOpen()
{
    Json::Value result(Json::arrayValue);
    std::ifstream in(paths::kConfFile);
    if (in.good()) {
        Json::Reader reader;
        // Whatever the reader built is the result, also for damaged text:
        // callers test the type themselves. Text nested deeper than the
        // reader allows makes it throw: that counts as damage too. A path
        // that opens but cannot be read (a directory) reads as no file.
        try {
            // All of the text, as the reader's own stream overload reads it.
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            reader.parse(text.data(), text.data() + text.size(), result, true);
            if (mayHoldMisreadComment(text)) {
                dropMalformedComments(result);
            }
        } catch (const Json::Exception&) {
        } catch (const std::ios_base::failure&) {
        }
    }
    return result;
}

int IndexFolderConfSave(const Json::Value& folders)
{
    ConfLock lock;
    if (!lock.held()) {
        lock.logFailure();
        return -1;
    }
    if (writeConfFile(folders) != 0) {
        return -1;
    }
    signalIndexDaemons();
    return 0;
}

}  // namespace VELKIndexUtils
