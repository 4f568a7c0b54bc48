// SPDX-License-Identifier: MIT
// Which byte strings count as UTF-8, held against the definition turned
// around: a sequence is valid when it decodes to a scalar value (no
// surrogate, nothing above U+10FFFF) whose one encoding is that very
// sequence. Each sequence stands at every offset of an eight-byte word
// behind ASCII and before ASCII, since runs of ASCII are skipped a word at a
// time.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/utf8_validity.h"

using VELKIndexUtils::isValidUtf8;

namespace {

std::string encoded(unsigned codePoint)
{
    std::string bytes;
    if (codePoint < 0x80) {
        bytes += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        bytes += static_cast<char>(0xC0 | (codePoint >> 6));
        bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        bytes += static_cast<char>(0xE0 | (codePoint >> 12));
        bytes += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (codePoint >> 18));
        bytes += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return bytes;
}

// The code point one sequence of 1 to 4 bytes would carry, its lead byte
// telling the length and every other byte taken as a continuation; false
// when the lead byte tells another length.
bool carried(const std::string& bytes, unsigned& codePoint)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 0;
    if (length != bytes.size() || (lead >= 0xF8)) {
        return false;
    }
    codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
    }
    return true;
}

bool encodesOneScalarValue(const std::string& bytes)
{
    unsigned codePoint = 0;
    return carried(bytes, codePoint) && codePoint <= 0x10FFFF &&
           !(codePoint >= 0xD800 && codePoint <= 0xDFFF) && encoded(codePoint) == bytes;
}

// Valid text is a row of such sequences: some split of it into pieces of 1
// to 4 bytes has each piece encode one scalar value.
bool validByDefinition(const std::string& bytes)
{
    if (bytes.empty()) {
        return true;
    }
    for (size_t length = 1; length <= 4 && length <= bytes.size(); ++length) {
        if (encodesOneScalarValue(bytes.substr(0, length)) &&
            validByDefinition(bytes.substr(length))) {
            return true;
        }
    }
    return false;
}

// The verdict on `bytes` alone, and where a run of ASCII ends at each offset
// of a word before it and begins after it.
void expectVerdict(const std::string& bytes, bool valid, const std::vector<size_t>& offsets)
{
    for (const size_t before : offsets) {
        const std::string text = std::string(before, 'a') + bytes + "bcdefghij";
        if (isValidUtf8(text) != valid) {
            ADD_FAILURE() << "bytes of length " << bytes.size() << " at offset " << before
                          << ": expected " << (valid ? "valid" : "invalid");
            return;
        }
    }
}

TEST(Utf8ValidityTest, EveryScalarValueIsValidAndEverySurrogateIsNot)
{
    for (unsigned codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        expectVerdict(encoded(codePoint), !surrogate, {0, 7, 9});
    }
}

TEST(Utf8ValidityTest, EveryShortSequenceHasTheVerdictOfTheDefinition)
{
    const std::vector<size_t> offsets = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16};
    for (unsigned first = 0; first < 256; ++first) {
        expectVerdict(std::string(1, static_cast<char>(first)),
                      validByDefinition(std::string(1, static_cast<char>(first))), offsets);
        for (unsigned second = 0; second < 256; ++second) {
            const std::string two{static_cast<char>(first), static_cast<char>(second)};
            expectVerdict(two, validByDefinition(two), {0, 5, 8});
        }
    }
}

TEST(Utf8ValidityTest, LongerSequencesHaveTheVerdictOfTheDefinition)
{
    const std::vector<unsigned> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                         0x9F, 0xA0, 0xBF, 0xC0, 0xF4, 0xFF};
    for (unsigned lead = 0x70; lead < 256; ++lead) {
        for (unsigned second = 0; second < 256; ++second) {
            for (unsigned third : edges) {
                const std::string three{static_cast<char>(lead), static_cast<char>(second),
                                        static_cast<char>(third)};
                expectVerdict(three, validByDefinition(three), {0, 6});
                for (unsigned fourth : {0x41u, 0x80u, 0xBFu, 0xC0u}) {
                    const std::string four = three + static_cast<char>(fourth);
                    expectVerdict(four, validByDefinition(four), {0, 5});
                }
            }
        }
    }
}

TEST(Utf8ValidityTest, ASequenceCutShortAtTheEndIsInvalid)
{
    for (const std::string& whole : {encoded(0xE9), encoded(0x5199), encoded(0x1F680)}) {
        for (size_t kept = 1; kept < whole.size(); ++kept) {
            EXPECT_FALSE(isValidUtf8(std::string(8, 'a') + whole.substr(0, kept)));
            EXPECT_FALSE(isValidUtf8(whole.substr(0, kept)));
        }
        EXPECT_TRUE(isValidUtf8(std::string(15, 'a') + whole));
    }
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8(std::string("a\0b", 3)));
}

}  // namespace
