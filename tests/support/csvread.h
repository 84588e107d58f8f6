#pragma once
// Reads CSV back the way a spreadsheet does (RFC 4180), so tests see the cells a user would.
#include <string>
#include <string_view>
#include <vector>

namespace tq::testsupport {

// Records split at CR LF or LF outside quotes; a record's trailing line end is no cell.
inline std::vector<std::vector<std::string>> readCsv(std::string_view csv) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string cell;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted) {
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ',') {
            record.push_back(std::move(cell));
            cell.clear();
            any = true;
        } else if (c == '\n' || (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n')) {
            if (c == '\r')
                ++i;
            record.push_back(std::move(cell));
            cell.clear();
            records.push_back(std::move(record));
            record.clear();
            any = false;
        } else {
            cell += c;
            any = true;
        }
    }
    if (any || !cell.empty()) {
        record.push_back(std::move(cell));
        records.push_back(std::move(record));
    }
    return records;
}

// The cell a spreadsheet shows for a field the program wrote: a formula's first character is
// shown after the guarding "'".
inline const char* const kHostileFields[] = {
    "=HYPERLINK(\"http://evil.example/\",\"click\")",
    "+1+2",
    "-2+3",
    "@SUM(A1:A2)",
    "\t=1",
    "\r=1",
    "=1,2",
};

}  // namespace tq::testsupport
