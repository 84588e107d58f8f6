#pragma once
// Which encoding a charset name stands for, by the labels browsers know.
#include <string_view>

namespace tq::check {

// What a charset name stands for, as far as the search cares.
enum class Label {
    Unknown,  // names no encoding: passed over
    Utf8,
    Utf16,
    Other,
};

// The kind of encoding `label` names, in any ASCII case and with white space around it.
Label classifyLabel(std::string_view label);

}  // namespace tq::check
