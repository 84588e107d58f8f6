#pragma once
// What a run checks: the address list and the feature string, from the program folder's two
// files (the very bytes the window saves) or from the files and text the options name.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/encoding.h"
#include "cli/options.h"
#include "settings/files.h"

namespace tq::cli {

inline constexpr int kExitUsage = 64;
inline constexpr int kExitInput = 66;

// A list or feature file larger than this is refused (exit 66) rather than read on until memory
// runs out: far more than any list, and an endless pipe ends here.
inline constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;

struct InputFiles {
    std::string list;     // the address list as the window holds it: code page 936, CR LF
    std::string feature;  // code page 936
    // The folder both came from when they are the window's own two files, and so where their
    // history lives.
    std::optional<std::string> folder;
};

struct InputError {
    int exitCode = kExitInput;
    std::string message;  // one line naming the problem
};

// A failed read of the window's reader, in words.
std::string failureText(settings::ReadFailure failure);

// `folder` is where dizhi.ini and tezheng.ini are looked for when the options name no other
// source.
std::variant<InputFiles, InputError> readInputs(const Options& options, Terminal terminal,
                                                const std::string& folder);

// A --list file's bytes as an address list: one member per line, each ended by CR LF. Each line
// is read in its own encoding: UTF-8 when it is valid UTF-8 with a byte above 0x7F, else code
// page 936. `name` goes into the message when the bytes are no list.
std::variant<std::string, InputError> listFromFile(std::string_view bytes, std::string_view name);

// A --feature-file's bytes as the feature string: one final LF or CR LF is dropped.
std::variant<std::string, InputError> featureFromFile(std::string_view bytes,
                                                      std::string_view name);

// The --feature argument, typed in the terminal's encoding.
std::variant<std::string, InputError> featureFromArgument(std::string_view text, Terminal terminal);

}  // namespace tq::cli
