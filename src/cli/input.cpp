/*
 * Reads the member list and the feature from a file, standard input, the command line, or a
 * folder's dizhi.ini and tezheng.ini, and returns both as code page 936 bytes. readInputs picks
 * each source from the options. A list file is converted line by line into CR LF lines, while
 * feature text is converted as one piece. Both kinds of file are rejected when they hold a zero
 * byte. Each failure becomes an InputError that carries an exit code and a message naming the
 * input.
 */
#include "cli/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "text/bytes.h"

namespace tq::cli {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string nameOf(const std::string& path) {
    return path == "-" ? std::string("standard input") : path;
}

struct ReadResult {
    std::optional<std::string> bytes;
    std::string why;  // when there are no bytes
};

// Reads a whole file, a pipe or standard input ("-"); the reason in words when it cannot.
ReadResult readAll(const std::string& path) {
    // Standard input is read from STDIN_FILENO and is never closed here.
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {std::nullopt, std::strerror(errno)};
    struct stat st {};
    // A folder can be opened for reading, so it is rejected here with its own message.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return {std::nullopt, "is a folder"};
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            if (!standardInput)
                ::close(fd);
            return {std::nullopt, std::strerror(error)};
        }
        if (got == 0)
            break;
        // Checked before appending, so the buffer never holds more than kMaxInputBytes. The shift
        // by 20 shows the limit in whole MiB, rounded down.
        if (bytes.size() + std::size_t(got) > kMaxInputBytes) {
            if (!standardInput)
                ::close(fd);
            return {std::nullopt, "larger than " + std::to_string(kMaxInputBytes >> 20) +
                                      " MiB, the most a list or feature may hold"};
        }
        // Doubling, but never past the limit: a buffer that doubled from just below it would
        // hold almost twice the limit.
        if (bytes.size() + std::size_t(got) > bytes.capacity())
            bytes.reserve(std::min(std::max(bytes.capacity() * 2, sizeof buffer), kMaxInputBytes));
        bytes.append(buffer, std::size_t(got));
    }
    if (!standardInput)
        ::close(fd);
    return {std::move(bytes), {}};
}

std::variant<std::string, InputError> windowFile(const std::string& folder, const char* name) {
    // Avoids a doubled slash when the folder is the root.
    const std::string path = folder == "/" ? folder + name : folder + "/" + name;
    settings::FileRead read = settings::readWholeFile(path);
    if (read.failure)
        return InputError{kExitInput, "cannot read " + path + ": " + failureText(*read.failure)};
    // The window's boxes hold the text up to the first zero byte.
    return text::untilZero(std::move(read.bytes));
}

using text::isAscii;

std::optional<InputError> zeroByte(std::string_view bytes, std::string_view name) {
    const auto zero = bytes.find('\0');
    if (zero == std::string_view::npos)
        return std::nullopt;
    // The offset counts from 0 and is that of the first zero byte.
    return InputError{kExitInput, std::string(name) + ": a zero byte at offset " +
                                      std::to_string(zero) +
                                      "; expected UTF-8 or code page 936 text"};
}

}  // namespace

std::string failureText(settings::ReadFailure failure) {
    switch (failure) {
        case settings::ReadFailure::Missing:
            return "no such file";
        case settings::ReadFailure::Locked:
            return "held for writing by another program";
        case settings::ReadFailure::NoAccess:
            return "permission denied";
        case settings::ReadFailure::TooLarge:
            return "too large for memory";
        case settings::ReadFailure::Folder:
            return "is a folder";
        case settings::ReadFailure::Failed:
            break;
    }
    // Failed, and any value the switch does not name, gets this general text.
    return "not a readable file";
}

std::variant<std::string, InputError> listFromFile(std::string_view bytes, std::string_view name) {
    if (auto error = zeroByte(bytes, name))
        return *error;
    // A BOM is dropped only at the very start of the file.
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        bytes.remove_prefix(kUtf8Bom.size());
    std::string list;
    // The extra sixteenth covers the CR each line gains and some growth from percent encoding.
    list.reserve(bytes.size() + bytes.size() / 16);
    std::size_t lineNumber = 0;
    while (!bytes.empty()) {
        ++lineNumber;
        const auto lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        // A last line without LF takes the rest, and a final LF adds no empty line because the
        // loop ends once nothing is left.
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
        // LF and CR LF line ends both work.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Lists are pasted together from many sources, so one file may mix both encodings. A
        // line of plain ASCII is the same in both; a code page 936 line is rarely valid UTF-8.
        if (!isAscii(line) && isUtf8(line)) {
            list += *utf8ToCp936(line, Unmappable::PercentEncode);
        } else if (endsInsideCharacter(line)) {
            return InputError{kExitInput, std::string(name) + ": line " +
                                              std::to_string(lineNumber) +
                                              " is neither UTF-8 nor code page 936 text"};
        } else {
            list += line;
        }
        // Every line, the last included, ends in CR LF.
        list += "\r\n";
    }
    return list;
}

std::variant<std::string, InputError> featureFromFile(std::string_view bytes,
                                                      std::string_view name) {
    if (auto error = zeroByte(bytes, name))
        return *error;
    // Only one line end is removed, so "abc\r\n\r\n" keeps "abc\r\n".
    if (!bytes.empty() && bytes.back() == '\n') {
        bytes.remove_suffix(1);
        if (!bytes.empty() && bytes.back() == '\r')
            bytes.remove_suffix(1);
    }
    // Bytes that are not UTF-8 are taken as code page 936 and kept unchanged. A BOM is itself
    // valid UTF-8, so it is dropped only on this path.
    if (!isUtf8(bytes))
        return std::string(bytes);
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        bytes.remove_prefix(kUtf8Bom.size());
    // A character with no code page 936 form rejects the feature, and firstUnmappable names it in
    // the message.
    if (std::optional<std::string> feature = utf8ToCp936(bytes, Unmappable::Fail))
        return *feature;
    return InputError{kExitInput, std::string(name) + ": the feature holds '" +
                                      firstUnmappable(bytes) +
                                      "', which code page 936 cannot hold"};
}

std::variant<std::string, InputError> featureFromArgument(std::string_view text,
                                                          Terminal terminal) {
    // Bytes that are no UTF-8 were typed as code page 936 already.
    if (terminal == Terminal::Gbk || !isUtf8(text))
        return std::string(text);
    if (std::optional<std::string> feature = utf8ToCp936(text, Unmappable::Fail))
        return *feature;
    return InputError{kExitUsage, "--feature holds '" + firstUnmappable(text) +
                                      "', which code page 936 cannot hold"};
}

std::variant<InputFiles, InputError> readInputs(const Options& options, Terminal terminal,
                                                const std::string& folder) {
    InputFiles inputs;
    // A folder from the options overrides the default for both window files.
    const std::string& from = options.folder ? *options.folder : folder;

    if (options.list) {
        const ReadResult read = readAll(*options.list);
        if (!read.bytes)
            return InputError{kExitInput, "cannot read " + nameOf(*options.list) + ": " + read.why};
        auto list = listFromFile(*read.bytes, nameOf(*options.list));
        if (auto* error = std::get_if<InputError>(&list))
            return *error;
        inputs.list = std::move(std::get<std::string>(list));
    } else {
        // The window's list is taken as it is, cut at its first zero byte, without line or
        // encoding conversion.
        auto list = windowFile(from, "dizhi.ini");
        if (auto* error = std::get_if<InputError>(&list))
            return *error;
        inputs.list = std::move(std::get<std::string>(list));
    }

    std::variant<std::string, InputError> feature;
    // --feature comes before a feature file, which comes before tezheng.ini.
    if (options.feature) {
        feature = featureFromArgument(*options.feature, terminal);
    } else if (options.featureFile) {
        const ReadResult read = readAll(*options.featureFile);
        if (!read.bytes)
            return InputError{kExitInput,
                              "cannot read " + nameOf(*options.featureFile) + ": " + read.why};
        feature = featureFromFile(*read.bytes, nameOf(*options.featureFile));
    } else {
        feature = windowFile(from, "tezheng.ini");
    }
    if (auto* error = std::get_if<InputError>(&feature))
        return *error;
    inputs.feature = std::move(std::get<std::string>(feature));
    // The folder is recorded only when both the list and the feature came from the window files.
    if (!options.list && !options.feature && !options.featureFile)
        inputs.folder = from;
    return inputs;
}

}  // namespace tq::cli
