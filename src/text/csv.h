#pragma once
// CSV as spreadsheets read it (RFC 4180), for every table the program writes: the terminal
// twin's results and the details dialog's export share these rules. Works on bytes; the caller
// chooses their encoding.
#include <string>
#include <string_view>

namespace tq::text {

// Appends one field. A field that a spreadsheet would take for a formula (one that starts with
// '=', '+', '-', '@', a tab or a CR) is written with a leading "'", so that a page cannot plant
// a live formula in the user's sheet; a field holding a comma, a quote, a CR or an LF is quoted,
// its quotes doubled. Any other field goes out as it is.
void appendCsvField(std::string& out, std::string_view field);

}  // namespace tq::text
