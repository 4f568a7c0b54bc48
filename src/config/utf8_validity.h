// SPDX-License-Identifier: MIT
// Which text the configuration file keeps byte for byte: the rule lives with
// the JSON core. Internal: not exported.
#ifndef VELK_UTF8_VALIDITY_H
#define VELK_UTF8_VALIDITY_H

#include "json/utf8_validity.h"

#endif  // VELK_UTF8_VALIDITY_H
