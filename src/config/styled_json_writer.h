// SPDX-License-Identifier: MIT
// The styled text of a JSON value, byte for byte as jsoncpp's default stream
// writer gives it (tab indents, " : ", every array on lines of its own),
// written straight into a stream buffer. jsoncpp's writer makes a string for
// every name and value it writes; storing a list of 10,000 entries spent a
// quarter of its time there. Internal: not exported.
#ifndef VELK_STYLED_JSON_WRITER_H
#define VELK_STYLED_JSON_WRITER_H

#include <streambuf>

#include <json/json.h>

namespace VELKIndexUtils {

// True when writeStyledValue renders `value` exactly: it holds no comment and
// no number with a fraction (whose text jsoncpp makes with its own rules).
bool writesStyled(const Json::Value& value);

// Writes `value` as jsoncpp's StreamWriterBuilder().newStreamWriter()
// writes it, and gives true; or stops at the first value that writesStyled
// would refuse and gives false, having handed part of the text to `out`.
bool writeStyledValue(const Json::Value& value, std::streambuf& out);

}  // namespace VELKIndexUtils

#endif  // VELK_STYLED_JSON_WRITER_H
