// SPDX-License-Identifier: MIT
#include "json/utf8_validity.h"

#include <cstdint>
#include <cstring>

namespace VELKIndexUtils {

namespace {

struct SequenceStart {
    size_t length;       // bytes in the sequence; 0 for a byte that starts none
    unsigned codePoint;  // the bits the first byte carries
    unsigned smallest;   // the smallest code point of that length
};

SequenceStart sequenceStartingWith(unsigned char lead)
{
    if (lead < 0x80) {
        return {1, lead, 0};
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, lead & 0x1Fu, 0x80};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return {3, lead & 0x0Fu, 0x800};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return {4, lead & 0x07u, 0x10000};
    }
    return {0, 0, 0};
}

// The end of the run of ASCII bytes from `i`, taken eight bytes at a time:
// paths and names are mostly ASCII, and each of 100,000 entries is checked.
size_t endOfAscii(std::string_view text, size_t i)
{
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    while (text.size() - i >= sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & kHighBits) != 0) {
            break;
        }
        i += sizeof word;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        ++i;
    }
    return i;
}

}  // namespace

bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    while ((i = endOfAscii(text, i)) < text.size()) {
        const SequenceStart start = sequenceStartingWith(static_cast<unsigned char>(text[i]));
        if (start.length == 0 || text.size() - i < start.length) {
            return false;
        }
        unsigned codePoint = start.codePoint;
        for (size_t k = 1; k < start.length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        if (codePoint < start.smallest || codePoint > 0x10FFFF || surrogate) {
            return false;
        }
        i += start.length;
    }
    return true;
}

}  // namespace VELKIndexUtils
