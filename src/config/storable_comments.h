// Which comments the configuration file keeps through a save. Internal: not
// exported.
#ifndef VELK_STORABLE_COMMENTS_H
#define VELK_STORABLE_COMMENTS_H

#include <string>

#include <json/json.h>

namespace VELKIndexUtils {

// True when `comment` is nothing but whole "//" and "/* */" comments and
// whitespace, as the reader reads them back. The styled writer copies a
// comment into the text as it stands, so any other comment would change how
// the rest of the file reads: the reader takes an unclosed "/* ... /" at the
// end of a damaged file for a whole comment, and written back, it would
// swallow every entry after it.
bool isWellFormedComment(const std::string& comment);

// `value` itself when all its comments are well formed; otherwise a copy of
// it, kept in `scratch`, without the comments that are not.
const Json::Value& withStorableComments(const Json::Value& value, Json::Value& scratch);

}  // namespace VELKIndexUtils

#endif  // VELK_STORABLE_COMMENTS_H
