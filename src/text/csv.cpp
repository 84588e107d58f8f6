/*
 * Writes one CSV field. It decides the formula guard first and only then whether quoting is
 * needed. When both apply, the apostrophe goes inside the quotes.
 */
#include "text/csv.h"

namespace tq::text {

namespace {

// A field that a spreadsheet would take for a formula.
bool csvNeedsFormulaGuard(std::string_view field) {
    if (field.empty())
        return false;
    switch (field.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return true;
        default:
            return false;
    }
}

}  // namespace

void appendCsvField(std::string& out, std::string_view field) {
    const bool guard = csvNeedsFormulaGuard(field);
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        if (guard)
            out += '\'';
        out += field;
        return;
    }
    out += '"';
    if (guard)
        out += '\'';
    // Each quote is doubled, so =a,"b goes out as "'=a,""b".
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace tq::text
