/*
 * Tests appendCsvField. A field is quoted when it holds a comma, a quote or a CR, and inner quotes
 * are doubled. A field whose first character is =, +, -, @, tab or CR gets a leading apostrophe,
 * placed inside the quotes when quoting is needed as well, as in "'=1,2". Each field is also read
 * back with readCsv as the middle of three fields, to show the cell returns whole with the
 * apostrophe kept.
 */
#include "text/csv.h"

#include <gtest/gtest.h>

#include <string>

#include "csvread.h"

namespace tq::text {
namespace {

using testsupport::readCsv;

TEST(Csv, FieldsReadBackAsTheyWereButFormulasStayText) {
    struct Case {
        std::string field;
        std::string written;  // the exact bytes
        std::string cell;     // what a spreadsheet's reader gets back
    };
    const Case cases[] = {
        {"", "", ""},
        {"plain", "plain", "plain"},
        {"a,b", "\"a,b\"", "a,b"},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
        {"two\r\nlines", "\"two\r\nlines\"", "two\r\nlines"},
        {"=HYPERLINK(\"http://evil.example/\")", "\"'=HYPERLINK(\"\"http://evil.example/\"\")\"",
         "'=HYPERLINK(\"http://evil.example/\")"},
        {"+1", "'+1", "'+1"},
        {"-2+3", "'-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\"", "'\r=1"},
        {"=1,2", "\"'=1,2\"", "'=1,2"},
        // Only the first character decides.
        {"a=1", "a=1", "a=1"},
        {" =1", " =1", " =1"},
        {"\xD6\xD0=", "\xD6\xD0=", "\xD6\xD0="},
    };
    for (const Case& c : cases) {
        std::string out;
        appendCsvField(out, c.field);
        EXPECT_EQ(out, c.written) << c.field;
        // In a record beside other fields, the cell comes back whole.
        std::string record = "x,";
        appendCsvField(record, c.field);
        record += ",y\r\n";
        const auto records = readCsv(record);
        ASSERT_EQ(records.size(), 1u) << c.field;
        ASSERT_EQ(records[0].size(), 3u) << c.field;
        EXPECT_EQ(records[0][1], c.cell) << c.field;
    }
}

}  // namespace
}  // namespace tq::text
