/*
 * Turns a file name or "-" into a JSON array of objects or an error message that names the input.
 * The whole text is read into memory first, then parsed, then checked for its shape, and the first
 * stage that fails ends the work. Each stage reports through its return value, so the list is
 * filled only when all three have passed. What the members of the entries hold is not looked at
 * here.
 */
#include "input_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

namespace indexfolder {

namespace {

struct TextRead {
    bool ok = false;
    std::string text;
    std::string error;
};

// Takes the error number by value, so the caller must pass errno before another call can change
// it.
TextRead readFailure(int error)
{
    TextRead result;
    result.error = std::strerror(error);
    return result;
}

// Reads the descriptor to its end; EINTR is retried.
TextRead readAll(int fd)
{
    TextRead result;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Starts from a fresh result, so the text gathered before the failure is dropped
            // rather than passed on as if it were whole.
            return readFailure(errno);
        }
        // A read of 0 bytes is the end of the input; a short read is not, so the loop goes on
        // after one.
        if (got == 0) {
            break;
        }
        result.text.append(chunk, static_cast<std::size_t>(got));
    }
    result.ok = true;
    return result;
}

TextRead readSource(const std::string& source)
{
    if (source == "-") {
        // Standard input is not closed here, since this function closes only the descriptor it
        // opened.
        return readAll(STDIN_FILENO);
    }
    const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return readFailure(errno);
    }
    TextRead result = readAll(fd);
    // The error text is already copied into the result, so a change of errno by close cannot alter
    // the message.
    close(fd);
    return result;
}

// Strict about what follows the value, so that "[] junk" is an error; the
// rest as the library's own reader takes it (comments allowed).
std::unique_ptr<Json::CharReader> makeReader()
{
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

const char* typeName(const Json::Value& value)
{
    switch (value.type()) {
        case Json::nullValue: return "null";
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue: return "a number";
        case Json::stringValue: return "a string";
        case Json::booleanValue: return "a boolean";
        case Json::arrayValue: return "an array";
        case Json::objectValue: return "an object";
    }
    return "a value";
}

// Empty when the value is an array of objects; else what is wrong with it.
std::string shapeProblem(const Json::Value& value)
{
    if (!value.isArray()) {
        return std::string("expected a JSON array of index folder entries, found ") +
               typeName(value);
    }
    // Stops at the first element that is not an object, counting from 0; an empty array passes.
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        if (!value[i].isObject()) {
            return "element " + std::to_string(i) + " is " + typeName(value[i]) +
                   ", not an index folder entry (an object)";
        }
    }
    return std::string();
}

InputList failure(const std::string& text)
{
    InputList result;
    result.error = text;
    return result;
}

}  // namespace

std::string inputName(const std::string& source)
{
    return source == "-" ? std::string("standard input") : source;
}

InputList readInputList(const std::string& source)
{
    const std::string name = inputName(source);
    const TextRead read = readSource(source);
    if (!read.ok) {
        return failure("cannot read " + name + ": " + read.error);
    }
    Json::Value value;
    std::string errors;
    const char* begin = read.text.data();
    // The end is given by length, so a NUL byte in the text does not cut the input short.
    if (!makeReader()->parse(begin, begin + read.text.size(), &value, &errors)) {
        // The reader's text ends in a newline; the message adds its own.
        errors.erase(errors.find_last_not_of(" \n") + 1);
        return failure(name + " is not valid JSON:\n" + errors);
    }
    const std::string problem = shapeProblem(value);
    if (!problem.empty()) {
        return failure(name + ": " + problem);
    }
    InputList result;
    result.ok = true;
    result.list = value;
    return result;
}

}  // namespace indexfolder
