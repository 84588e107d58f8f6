// The twin's pieces without a network: its command line, how it reads lists and features, what
// it writes, its state file, and a run through a scripted runner.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "cli/encoding.h"
#include "cli/input.h"
#include "cli/memberindex.h"
#include "cli/options.h"
#include "cli/passrunner.h"
#include "cli/report.h"
#include "cli/session.h"
#include "cli/state.h"
#include "csvread.h"
#include "outcome/texts.h"
#include "pass/split.h"
#include "settings/folder.h"
#include "text/cp936.h"

namespace tq::cli {
namespace {

using settings::test::bytesOf;
using settings::test::putBytes;
using settings::test::ScratchFolder;
using testing::HasSubstr;
using namespace std::string_literals;

// "友情链接" in UTF-8 and in code page 936.
const std::string kFriendUtf8 = "\xE5\x8F\x8B\xE6\x83\x85\xE9\x93\xBE\xE6\x8E\xA5";
// The code page 936 form that every conversion of kFriendUtf8 is expected to produce.
const std::string kFriendGbk = "\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3";
// An emoji: no code page 936 form.
const std::string kGrin = "\xF0\x9F\x98\x80";

// Each refusal must contain its expected words and fit on one line. "--help" does not end parsing,
// so an unknown option after it is still refused. The ranges are 1–256 for --jobs and --per-host,
// and 0–5 for --retries. --changes needs a history: implicit for the folder's lists, required with
// --list, impossible with --no-history.
TEST(CliOptions, AcceptWhatTheyMeanAndRefuseTheRestInOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
    } cases[] = {
        {{}, ""},
        {{"--list", "a.txt", "--feature", "x", "--format", "json", "-j", "8"}, ""},
        {{"--list=-", "--feature-file=f.txt", "--state=s.json", "--changes"}, ""},
        {{"--raw", "--only-gone"}, ""},
        {{"--help", "--bogus-after-help-is-still-unknown"}, "unknown option"},
        {{"--jobs", "0"}, "from 1 to 256"},
        {{"--jobs", "257"}, "from 1 to 256"},
        {{"--jobs", "2x"}, "from 1 to 256"},
        {{"--retries", "0", "--per-host", "1"}, ""},
        {{"--retries", "6"}, "from 0 to 5"},
        {{"--per-host", "0"}, "from 1 to 256"},
        {{"--list"}, "--list needs a value"},
        {{"--format", "xml"}, "expected lines, json or csv"},
        {{"--raw", "--format", "json"}, "--raw"},
        {{"--feature", "a", "--feature-file", "f"}, "twice"},
        {{"--list", "-", "--feature-file", "-"}, "standard input"},
        {{"--changes"}, ""},  // the folder's lists have their history
        {{"--list", "a.txt", "--changes"}, "--history"},
        {{"--no-history", "--changes"}, "--history"},
        {{"--history", "h.db", "--no-history"}, "contradict"},
        {{"--list", "a.txt", "--history=h.db", "--changes"}, ""},
        {{"--feature", ""}, "empty"},
        {{"--raw=yes"}, "takes no value"},
        {{"http://a.example/"}, "unexpected argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto parsed = parseOptions(c.args);
        if (c.error.empty()) {
            // EXPECT_TRUE evaluates the streamed message only on failure, so std::get<UsageError>
            // runs only when parsing did refuse.
            EXPECT_TRUE(std::holds_alternative<Options>(parsed))
                << std::get<UsageError>(parsed).message;
        } else {
            ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
            const std::string& message = std::get<UsageError>(parsed).message;
            EXPECT_THAT(message, HasSubstr(c.error));
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
    // std::get throws std::bad_variant_access if these arguments were refused, failing the test.
    const Options o = std::get<Options>(
        parseOptions({"--list", "a.txt", "--format", "csv", "-j", "8", "--only-gone"}));
    EXPECT_EQ(o.list, "a.txt");
    EXPECT_EQ(o.format, Format::Csv);
    EXPECT_EQ(o.jobs, 8);
    EXPECT_TRUE(o.onlyGone);
    // Defaults for options not given: one retry and two per host.
    EXPECT_EQ(o.retries, 1);
    EXPECT_EQ(o.perHost, 2);
    const Options off = std::get<Options>(parseOptions({"--retries=0", "--per-host=4"}));
    EXPECT_EQ(off.retries, 0);
    EXPECT_EQ(off.perHost, 4);
}

// Every line comes out ending in CR LF. Blank lines and a lone CR inside a line are kept. A
// byte-order mark is dropped. Each line is judged UTF-8 or code page 936 on its own, and UTF-8 is
// converted. A character with no code page 936 form becomes the percent-escapes of its UTF-8
// bytes.
TEST(CliInput, ListFilesBecomeTheWindowsAddressList) {
    struct Case {
        const char* what;
        std::string file;
        std::string list;  // empty with `error` set: refused
        std::string error = {};
    } cases[] = {
        {"LF", "http://a/\nhttp://b/\n", "http://a/\r\nhttp://b/\r\n"},
        {"CR LF and a last line without an end", "http://a/\r\nhttp://b/",
         "http://a/\r\nhttp://b/\r\n"},
        {"a blank line stays a member", "a\n\nb\n", "a\r\n\r\nb\r\n"},
        {"a CR inside a line stays", "a\rb\r\n", "a\rb\r\n"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFhttp://a/" + kFriendUtf8 + "\n",
         "http://a/" + kFriendGbk + "\r\n"},
        {"a character without a code page 936 form goes as a browser sends it",
         "http://a/" + kGrin + "?q=" + kFriendUtf8 + "\n",
         "http://a/%F0%9F%98%80?q=" + kFriendGbk + "\r\n"},
        {"so does a no-break space, which is no blank", "http://a/x\xC2\xA0y\xC2\xA0\n",
         "http://a/x%C2%A0y%C2%A0\r\n"},
        {"code page 936 as it is", "http://a/" + kFriendGbk + "\r\n",
         "http://a/" + kFriendGbk + "\r\n"},
        {"each line in its own encoding",
         "http://a/" + kFriendGbk + "\nhttp://b/" + kFriendUtf8 + "\r\nhttp://c/\n",
         "http://a/" + kFriendGbk + "\r\nhttp://b/" + kFriendGbk + "\r\nhttp://c/\r\n"},
        {"a byte-order mark before code page 936 lines",
         "\xEF\xBB\xBFhttp://a/" + kFriendGbk + "\nhttp://b/" + kFriendUtf8 + "\n",
         "http://a/" + kFriendGbk + "\r\nhttp://b/" + kFriendGbk + "\r\n"},
        {"empty", "", ""},
        {"a line ending inside a character", "http://a/\nhttp://b/\xD3\n", "",
         "list.txt: line 2 is neither UTF-8 nor code page 936"},
        {"a zero byte", "h\0t\0t\0p\0"s, "", "list.txt: a zero byte at offset 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second argument is the name used in error messages, as in "list.txt: …".
        auto list = listFromFile(c.file, "list.txt");
        if (c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<std::string>(list))
                << std::get<InputError>(list).message;
            EXPECT_EQ(std::get<std::string>(list), c.list);
        } else {
            ASSERT_TRUE(std::holds_alternative<InputError>(list));
            EXPECT_EQ(std::get<InputError>(list).exitCode, kExitInput);
            EXPECT_THAT(std::get<InputError>(list).message, HasSubstr(c.error));
        }
    }
}

// Only one trailing line end is removed, so "\n\n" leaves "\n". UTF-8 is converted, and code page
// 936 is kept as it is. A character with no code page 936 form is refused, with that character in
// the message.
TEST(CliInput, FeaturesComeAsCodePage936OrNotAtAll) {
    // One final line end goes: editors add it.
    EXPECT_EQ(std::get<std::string>(featureFromFile("<a href>\r\n", "f")), "<a href>");
    EXPECT_EQ(std::get<std::string>(featureFromFile("<a href>\n\n", "f")), "<a href>\n");
    EXPECT_EQ(std::get<std::string>(featureFromFile(kFriendUtf8 + "\n", "f")), kFriendGbk);
    EXPECT_EQ(std::get<std::string>(featureFromFile(kFriendGbk, "f")), kFriendGbk);
    const auto unmappable = featureFromFile(kFriendUtf8 + kGrin, "f");
    ASSERT_TRUE(std::holds_alternative<InputError>(unmappable));
    EXPECT_EQ(std::get<InputError>(unmappable).exitCode, kExitInput);
    EXPECT_THAT(std::get<InputError>(unmappable).message, HasSubstr(kGrin));

    EXPECT_EQ(std::get<std::string>(featureFromArgument(kFriendUtf8, Terminal::Utf8)), kFriendGbk);
    // A GBK terminal types code page 936 already; bytes that are no UTF-8 were meant that way.
    EXPECT_EQ(std::get<std::string>(featureFromArgument(kFriendGbk, Terminal::Gbk)), kFriendGbk);
    // Even on a UTF-8 terminal, bytes that are not valid UTF-8 are taken as code page 936.
    EXPECT_EQ(std::get<std::string>(featureFromArgument(kFriendGbk, Terminal::Utf8)), kFriendGbk);
    const auto typed = featureFromArgument("a" + kGrin, Terminal::Utf8);
    ASSERT_TRUE(std::holds_alternative<InputError>(typed));
    // The same unmappable text typed as an argument exits with kExitUsage, where a file gave
    // kExitInput.
    EXPECT_EQ(std::get<InputError>(typed).exitCode, kExitUsage);
}

TEST(CliInput, TheWindowFilesAreReadAsTheyStandAndTheirAbsenceIsNamed) {
    ScratchFolder folder;
    putBytes(folder / "dizhi.ini", "http://a/\r\nhttp://b/" + kFriendGbk + "\nc\0rest"s);
    putBytes(folder / "tezheng.ini", kFriendGbk + "\r\n");
    // Options{} names no list and no feature, so both come from dizhi.ini and tezheng.ini in the
    // folder.
    auto read = readInputs(Options{}, Terminal::Utf8, folder.path());
    ASSERT_TRUE(std::holds_alternative<InputFiles>(read)) << std::get<InputError>(read).message;
    // The very bytes the window loads: nothing converted, cut at the zero byte.
    EXPECT_EQ(std::get<InputFiles>(read).list, "http://a/\r\nhttp://b/" + kFriendGbk + "\nc");
    // The feature keeps its CR LF here, unlike featureFromFile, which drops one final line end.
    EXPECT_EQ(std::get<InputFiles>(read).feature, kFriendGbk + "\r\n");

    ::unlink((folder / "tezheng.ini").c_str());
    // With tezheng.ini gone, reading fails and names the missing file's full path.
    read = readInputs(Options{}, Terminal::Utf8, folder.path());
    ASSERT_TRUE(std::holds_alternative<InputError>(read));
    EXPECT_EQ(std::get<InputError>(read).message,
              "cannot read " + (folder / "tezheng.ini") + ": no such file");
}

TEST(CliText, BytesThatAreNoCodePage936SurviveInJsonAndShowAsReplacementsOnTerminals) {
    struct Case {
        std::string bytes, json, terminal;
    } cases[] = {
        {"http://a/?q=\"x\"\\", R"("http://a/?q=\"x\"\\")", "http://a/?q=\"x\"\\"},
        {"a\tb\r\n\x01", R"("a\tb\r\n\u0001")", "a\tb\r\n\x01"},
        {kFriendGbk, '"' + kFriendUtf8 + '"', kFriendUtf8},
        {"\x81 x\x81", R"("\udc81 x\udc81")", "\xEF\xBF\xBD x\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        std::string json;
        appendJsonString(json, c.bytes);
        EXPECT_EQ(json, c.json);
        EXPECT_EQ(toTerminal(c.bytes, Terminal::Utf8), c.terminal);
        EXPECT_EQ(toTerminal(c.bytes, Terminal::Gbk), c.bytes);
    }
}

// Builds a result whose line is the address plus a marker, and whose status is 200 unless the
// verdict is Unreachable, which gets 0.
MemberResult result(std::int64_t index, std::string address, Verdict verdict) {
    MemberResult r;
    r.index = index;
    r.address = std::move(address);
    r.outcome.verdict = verdict;
    r.line = r.address + (verdict == Verdict::Present ? check::kPresentMarker : check::kGoneMarker);
    r.outcome.status = verdict == Verdict::Unreachable ? 0 : 200;
    return r;
}

TEST(CliReport, OneJsonObjectOrCsvRowPerMember) {
    MemberResult r = result(7, "http://a/" + kFriendGbk + "\x81", Verdict::Present);
    r.outcome.cause = "x";
    r.outcome.detail = "y,z";
    r.outcome.position = 12;
    r.outcome.place.link = check::LinkInfo{"https://mine.example/", {"nofollow", "ugc"}};
    r.outcome.place.noindex = false;
    r.outcome.place.context = check::MatchContext::Link;
    r.outcome.finalAddress = "http://b/";
    history::Change change;
    change.first = false;
    change.previous = Verdict::Gone;
    change.changedAt = 1'800'000'000;
    change.firstSeen = 1'700'000'000;
    // text::encode turning the JSON address back into bytes equal to r.address shows that the lone
    // 0x81 survived.
    const std::string json = Report(Format::Json, false, Terminal::Utf8).entry(r, &change);
    ASSERT_EQ(json.back(), '\n');
    ASSERT_EQ(json.find('\n'), json.size() - 1);
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    EXPECT_EQ(o.value("index").toInt(), 7);
    EXPECT_EQ(text::encode(o.value("address").toString()), r.address);
    EXPECT_EQ(o.value("verdict").toString(), "present");
    EXPECT_EQ(o.value("previous").toString(), "gone");
    EXPECT_EQ(o.value("status").toInt(), 200);
    EXPECT_EQ(o.value("position").toInt(), 12);
    EXPECT_EQ(o.value("link").toObject().value("rel").toArray().at(0).toString(), "nofollow");
    EXPECT_EQ(o.value("noindex").toBool(true), false);
    EXPECT_EQ(o.value("context").toString(), "link");
    EXPECT_EQ(o.value("final_address").toString(), "http://b/");
    // 1'800'000'000 seconds is written in ISO 8601 with the local offset, and it parses back to
    // the same second.
    EXPECT_EQ(o.value("changed_at").toString().toStdString(), history::isoTime(change.changedAt));
    // ISO 8601 with the offset of local time, whatever the zone.
    const QDateTime changedAt =
        QDateTime::fromString(o.value("changed_at").toString(), Qt::ISODate);
    EXPECT_EQ(changedAt.toSecsSinceEpoch(), change.changedAt);
    EXPECT_EQ(
        QDateTime::fromString(o.value("first_seen").toString(), Qt::ISODate).toSecsSinceEpoch(),
        change.firstSeen);
    EXPECT_EQ(o.value("tries").toInt(), 1);

    // An address with a comma and quotes, an Unreachable verdict and no change record. Every
    // optional key must come out as null, status included, even though the helper set it to 0.
    const MemberResult bare = result(2, "http://c/,\"x\"", Verdict::Unreachable);
    const QJsonObject n =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(Report(Format::Json, false, Terminal::Utf8).entry(bare, {})))
            .object();
    for (const char* key : {"previous", "changed_at", "first_seen", "reason", "status",
                            "final_address", "position", "link", "noindex", "context"})
        EXPECT_TRUE(n.value(key).isNull()) << key;

    const Report csv(Format::Csv, false, Terminal::Utf8);
    EXPECT_EQ(csv.header(),
              "index,address,verdict,previous,reason,detail,status,ms,bytes,final_address,"
              "position,link_href,link_rel,noindex,context,changed_at,first_seen,tries\n");
    EXPECT_EQ(csv.entry(bare, {}), "2,\"http://c/,\"\"x\"\"\",unreachable,,,,,0,0,,,,,,,,,1\n");
    // In UTF-8 CSV the lone 0x81 shows as EF BF BD, "y,z" is quoted for its comma, and the rel
    // words are joined with a space.
    EXPECT_EQ(csv.entry(r, &change), "7,http://a/" + kFriendUtf8 +
                                         "\xEF\xBF\xBD,present,gone,x,\"y,z\",200,0,0,http://b/,12,"
                                         "https://mine.example/,nofollow ugc,false,link," +
                                         history::isoTime(change.changedAt) + "," +
                                         history::isoTime(change.firstSeen) + ",1\n");
}

// Where a request went and a link's target are kept in UTF-8: any character shows as itself in
// JSON and in a UTF-8 CSV; a GBK terminal gets the code page's characters and, for the rest, the
// escapes a browser would send.
TEST(CliReport, FinalAddressesAndLinksShowEveryCharacter) {
    const std::string korean = "\xED\x95\x9C\xEA\xB5\xAD";  // 한국
    MemberResult r = result(3, "http://a/", Verdict::Present);
    r.outcome.finalAddress = "http://" + korean + ".example/" + kFriendUtf8;
    r.outcome.place.link = check::LinkInfo{"/" + kGrin + "\xC2\xAC", {}};
    const QJsonObject o =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(Report(Format::Json, false, Terminal::Utf8).entry(r, {})))
            .object();
    // JSON keeps both values as the same Unicode text, characters with no code page 936 form
    // included.
    EXPECT_EQ(o.value("final_address").toString(), QString::fromStdString(r.outcome.finalAddress));
    EXPECT_EQ(o.value("link").toObject().value("href").toString(),
              QString::fromStdString(r.outcome.place.link->href));

    const std::string utf8 = Report(Format::Csv, false, Terminal::Utf8).entry(r, {});
    EXPECT_NE(utf8.find("," + r.outcome.finalAddress + ","), std::string::npos) << utf8;
    EXPECT_NE(utf8.find("," + r.outcome.place.link->href + ","), std::string::npos) << utf8;
    // On a GBK terminal, characters with a code page 936 form come as those bytes. The rest become
    // the percent-escapes of their UTF-8 bytes, F0 9F 98 80 giving %F0%9F%98%80.
    const std::string gbk = Report(Format::Csv, false, Terminal::Gbk).entry(r, {});
    EXPECT_NE(gbk.find(",http://%ED%95%9C%EA%B5%AD.example/" + kFriendGbk + ","), std::string::npos)
        << gbk;
    EXPECT_NE(gbk.find(",/%F0%9F%98%80%C2%AC,"), std::string::npos) << gbk;
}

// Every page-controlled column must read back as the hostile text with an apostrophe in front. The
// row must have as many fields as the header, so quoting never splits or merges cells.
TEST(CliReport, CsvCellsThatAPageControlsCannotBeFormulas) {
    const Report csv(Format::Csv, false, Terminal::Utf8);
    for (const std::string hostile : testsupport::kHostileFields) {
        MemberResult r = result(3, hostile, Verdict::Present);
        r.outcome.cause = r.outcome.detail = r.outcome.finalAddress = hostile;
        r.outcome.place.link = check::LinkInfo{hostile, {hostile}};
        // Header plus one entry must parse to exactly two records.
        const auto records = testsupport::readCsv(csv.header() + csv.entry(r, {}));
        ASSERT_EQ(records.size(), 2u) << hostile;
        ASSERT_EQ(records[1].size(), records[0].size()) << hostile;
        for (const char* column :
             {"address", "reason", "detail", "final_address", "link_href", "link_rel"}) {
            const auto at = std::find(records[0].begin(), records[0].end(), column);
            ASSERT_NE(at, records[0].end()) << column;
            EXPECT_EQ(records[1][std::size_t(at - records[0].begin())], "'" + hostile)
                << column << ": " << hostile;
        }
    }
}

TEST(CliReport, LinesAreTheWindowsInTheTerminalsEncodingOrItsExactBytes) {
    const MemberResult r = result(1, "http://a/" + kFriendGbk, Verdict::Gone);
    // With true as the second argument, the entry is the window's line byte for byte, its CR LF
    // included.
    EXPECT_EQ(Report(Format::Lines, true, Terminal::Utf8).entry(r, {}), r.line);
    EXPECT_EQ(Report(Format::Lines, false, Terminal::Gbk).entry(r, {}),
              r.line.substr(0, r.line.size() - 2) + "\n");
    EXPECT_EQ(Report(Format::Lines, false, Terminal::Utf8).entry(r, {}),
              "http://a/" + kFriendUtf8 +
                  "----\xE5\xA4\x96\xE9\x93\xBE\xE6\x8E\x89\xE4\xBA\x86"
                  "\xC3\x97\xC3\x97\xC3\x97\n");
    // Every marker reaches a UTF-8 terminal as its own characters, and so does a line that is no
    // result.
    for (const auto& [marker, utf8] :
         {std::pair<std::string, std::string>{
              check::kPresentMarker,
              "----\xE5\xA4\x96\xE9\x93\xBE\xE5\xAD\x98\xE5\x9C\xA8!"
              "\xE2\x88\x9A\xE2\x88\x9A\xE2\x88\x9A"},
          {check::kGoneMarker,
           "----\xE5\xA4\x96\xE9\x93\xBE\xE6\x8E\x89\xE4\xBA\x86\xC3\x97\xC3\x97\xC3\x97"},
          {check::kUnreachableMarker,
           "----\xE6\x97\xA0\xE6\xB3\x95\xE8\xAE\xBF\xE9\x97\xAE!???"}}) {
        // Each marker is tried after an ASCII address and after a code page 936 address. The
        // address part must come out as toUtf8 gives it.
        for (const std::string& address : {"http://a/"s, "http://a/" + kFriendGbk}) {
            MemberResult m = r;
            m.line = address + marker;
            EXPECT_EQ(Report(Format::Lines, false, Terminal::Utf8).entry(m, {}),
                      toUtf8(address) + utf8 + "\n");
        }
    }
    MemberResult odd = r;
    // A line with no marker is still converted and ends in "\n".
    odd.line = kFriendGbk + "\r\n";
    EXPECT_EQ(Report(Format::Lines, false, Terminal::Utf8).entry(odd, {}), kFriendUtf8 + "\n");
}

TEST(CliState, RemembersEveryAddressExactlyAndForgetsThoseThatLeftTheList) {
    ScratchFolder folder;
    const std::string path = folder / "state.json";
    // A lone lead byte, JSON's own special characters, a real character; the last byte stands
    // alone, or the window's split would take the CR LF after it as part of a character.
    const std::string odd = "http://a/\x81\"\\" + kFriendGbk + "\xFF?";
    {
        // No file exists yet, and load returns no error for that. With nothing remembered,
        // previous(1) is empty.
        const auto members = check::splitAddressList("http://a/\r\n");
        MemberIndex index(members);
        State state(members, index);
        EXPECT_EQ(state.load(path), std::nullopt);  // no file yet: the first run
        EXPECT_EQ(state.previous(1), std::nullopt);
    }
    // As the twin wrote it: addresses as its JSON output writes them.
    auto entry = [](std::string_view address, std::string_view verdict, std::string since,
                    std::string checked) {
        std::string json;
        appendJsonString(json, address);
        return json + R"(:{"verdict":")" + std::string(verdict) + R"(","since":)" + since +
               R"(,"checked":)" + checked + "}";
    };
    // timeStamp gives the text the state file stores, quoted here to form JSON strings.
    const std::string t1000 = '"' + timeStamp(1000) + '"', t2000 = '"' + timeStamp(2000) + '"';
    putBytes(path, R"({"format":"tessmoorquarvel-check state","version":1,"addresses":{)" +
                       entry(odd, "present", t1000, t2000) + ",\n" +
                       entry("http://b/", "gone", t1000, t1000) + ",\n" +
                       entry("http://c/", "unreachable", "null", "null") + ",\n" +
                       entry("http://gone-from-list/", "present", t1000, t1000) + "\n}}\n");

    // The next list repeats b; a repeat shares the first one's memory.
    const std::string list =
        "http://b/\r\nhttp://new/\r\n" + odd + "\r\nhttp://c/\r\nhttp://b/\r\n";
    const auto members = check::splitAddressList(list);
    MemberIndex index(members);
    State state(members, index);
    // load returning nullopt means the file was accepted. Members are numbered from 1 here: 1 is
    // b, 2 is new, 3 is odd, 4 is c, and 5 repeats b.
    ASSERT_EQ(state.load(path), std::nullopt);
    EXPECT_EQ(state.previous(1), Verdict::Gone);
    EXPECT_EQ(state.previous(2), std::nullopt);
    EXPECT_EQ(state.previous(3), Verdict::Present);
    EXPECT_EQ(state.previous(4), Verdict::Unreachable);
    // The repeat of b gets the verdict stored for b.
    EXPECT_EQ(state.previous(5), Verdict::Gone);
    const auto a = state.remembered(3);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->since, 1000);
    EXPECT_EQ(a->checked, 2000);
    const auto c = state.remembered(4);
    ASSERT_TRUE(c);
    // A null time is read as 0.
    EXPECT_EQ(c->since, 0);  // null: not known
    EXPECT_EQ(c->checked, 0);
}

// A file needs the format name and version 1. Unknown extra fields are ignored, and an empty
// address map is fine. A missing header, cut JSON, an unknown verdict, an entry without a verdict,
// version 2, and an array after a byte-order mark are each refused.
TEST(CliState, AFileThatIsNoStateIsRefusedWhole) {
    ScratchFolder folder;
    const std::string path = folder / "state.json";
    const std::string list = "http://a/\r\n";
    const auto members = check::splitAddressList(list);
    MemberIndex index(members);
    const std::string head = R"({"format":"tessmoorquarvel-check state","version":1,)";
    const std::string good = R"("addresses":{"http://a/":{"verdict":"gone","since":null}})";
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {head + good + "}", true},
        {head + R"("extra":[1,{"x":null}],)" + good + "}", true},
        {head + R"("addresses":{}})", true},
        {R"({"addresses":{}})", false},
        {head + R"("addresses":{"http://a/":{"verdict":"gone"},)", false},
        {head + R"("addresses":{"http://a/":{"verdict":"lost"}}})", false},
        {head + R"("addresses":{"http://a/":{"since":null}}})", false},
        {R"({"format":"tessmoorquarvel-check state","version":2,)" + good + "}", false},
        {"\xEF\xBB\xBF[]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        putBytes(path, c.text);
        State state(members, index);
        // load returns a value only when it refuses the file.
        EXPECT_EQ(!state.load(path).has_value(), c.accepted);
        // Nothing of a refused file is taken for the last run.
        if (!c.accepted) {
            EXPECT_EQ(state.previous(1), std::nullopt);
        }
    }
}

// Hands over scripted batches, as checks would finish them.
class ScriptedRunner : public Runner {
public:
    // Handed to the sink in order and moved from, so a runner is run only once.
    std::vector<std::vector<MemberResult>> batches;
    // Called after each batch's tick; a test uses it to interrupt the session between batches.
    std::function<void()> afterBatch;
    // Set by stop() and checked before each batch. A stop during afterBatch keeps every later
    // batch from being delivered.
    bool stopped = false;

    // When set, run returns false at once, as if no chain could start.
    bool startsNothing = false;

    // The count argument is ignored; run returns true whether the batches all ran or a stop cut
    // them short.
    bool run(int, const Sink& sink, const std::function<void()>& tick) override {
        if (startsNothing)
            return false;
        for (auto& batch : batches) {
            if (stopped)
                return true;
            sink(std::move(batch));
            tick();
            if (afterBatch)
                afterBatch();
        }
        return true;
    }
    void stop() override { stopped = true; }
};

// A session's exit status and everything it wrote to its two streams.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Both streams are memory streams whose buffers are valid only after fclose. The session lives in
// its own block, so it is destroyed before the streams are closed and read. A history given in
// options is opened and recorded under the feature name "feature".
Outcome runSession(const Options& options, const std::string& list, ScriptedRunner& runner,
                   std::function<void(Session&)> hook = {}) {
    char* outText = nullptr;
    char* errText = nullptr;
    std::size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    const auto members = check::splitAddressList(list);
    SessionHistory history;
    std::unique_ptr<history::History> opened;
    if (options.history) {
        auto h = history::History::open(*options.history);
        EXPECT_TRUE(std::holds_alternative<std::unique_ptr<history::History>>(h));
        opened = std::move(std::get<std::unique_ptr<history::History>>(h));
        history = {opened.get(), *options.history, "feature"};
    }
    int status = 0;
    {
        // The session is told the member count of the split list.
        Session session(options, Terminal::Utf8, std::int64_t(members.size()), history,
                        {out, err, false});
        if (hook)
            hook(session);
        status = session.run(runner);
    }
    std::fclose(out);
    std::fclose(err);
    Outcome o{status, std::string(outText, outSize), std::string(errText, errSize)};
    std::free(outText);
    std::free(errText);
    return o;
}

// The status sums one bit per kind of failure: 1 for any Gone and 2 for any Unreachable. A list
// with both gives 3, and an empty list gives 0.
TEST(CliSession, ExitStatusAddsUpTheVerdictsOfTheWholeList) {
    struct Case {
        std::vector<Verdict> verdicts;
        int status;
    } cases[] = {
        {{}, 0},
        {{Verdict::Present, Verdict::Present}, 0},
        {{Verdict::Present, Verdict::Gone}, 1},
        {{Verdict::Unreachable, Verdict::Present}, 2},
        {{Verdict::Gone, Verdict::Unreachable, Verdict::Gone}, 3},
    };
    for (const Case& c : cases) {
        ScriptedRunner runner;
        std::string list;
        std::vector<MemberResult> batch;
        // Members are numbered from 1, and the list holds one line per verdict.
        for (std::size_t i = 0; i < c.verdicts.size(); ++i) {
            const std::string address = "http://" + std::to_string(i) + "/";
            list += address + "\r\n";
            batch.push_back(result(std::int64_t(i + 1), address, c.verdicts[i]));
        }
        runner.batches.push_back(std::move(batch));
        Options options;
        options.onlyGone = true;
        const Outcome o = runSession(options, list, runner);
        EXPECT_EQ(o.status, c.status);
        // The only-gone switch hides present lines, never a status.
        EXPECT_EQ(o.out.find("\xE5\xAD\x98\xE5\x9C\xA8"), std::string::npos);  // "存在"
    }
}

TEST(CliSession, ChangesAreMeasuredAgainstTheLastCheckWhileTheStatusCoversAll) {
    ScratchFolder folder;
    Options options;
    options.history = folder / "jilu.db";
    options.changes = true;
    options.format = Format::Json;
    const std::string list = "http://a/\r\nhttp://b/\r\nhttp://a/\r\n";
    // Every run delivers b first, then a and its repeat as member 3, all into the same history
    // file.
    auto once = [&](Verdict a, Verdict b) {
        ScriptedRunner runner;
        runner.batches = {
            {result(2, "http://b/", b)}, {result(1, "http://a/", a)}, {result(3, "http://a/", a)}};
        return runSession(options, list, runner);
    };
    Outcome first = once(Verdict::Present, Verdict::Gone);
    EXPECT_EQ(first.status, 1);
    // Both addresses are new; the repeat of a was checked a moment after its first member.
    EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 2);
    EXPECT_THAT(first.out, HasSubstr("\"previous\":null,\"changed_at\":\""));

    // Unchanged verdicts print nothing, yet the status still counts b as Gone.
    Outcome rerun = once(Verdict::Present, Verdict::Gone);
    EXPECT_EQ(rerun.status, 1);
    EXPECT_EQ(rerun.out, "");

    // Only b changed, from Gone to Present. It alone is printed, with its previous verdict and
    // first-seen time, and the status drops to 0.
    Outcome changed = once(Verdict::Present, Verdict::Present);
    EXPECT_EQ(changed.status, 0);
    EXPECT_THAT(changed.out, HasSubstr("\"index\":2,\"address\":\"http://b/\",\"verdict\":"
                                       "\"present\",\"previous\":\"gone\",\"changed_at\":\""));
    EXPECT_THAT(changed.out, HasSubstr("\"first_seen\":\""));
    EXPECT_EQ(std::count(changed.out.begin(), changed.out.end(), '\n'), 1);
}

TEST(CliSession, AnInterruptReportsAndRemembersWhatWasDone) {
    ScratchFolder folder;
    Options options;
    options.history = folder / "jilu.db";
    ScriptedRunner runner;
    runner.batches = {{result(1, "http://a/", Verdict::Present)},
                      {result(2, "http://b/", Verdict::Gone)}};
    // The hook runs before run(). The interrupt fires after the first batch, so b's batch is never
    // handed over.
    const Outcome o = runSession(options, "http://a/\r\nhttp://b/\r\n", runner,
                                 [&](Session& s) { runner.afterBatch = [&s] { s.interrupt(); }; });
    EXPECT_EQ(o.status, kExitInterrupted);
    EXPECT_EQ(o.out,
              "http://a/----\xE5\xA4\x96\xE9\x93\xBE\xE5\xAD\x98\xE5\x9C\xA8!"
              "\xE2\x88\x9A\xE2\x88\x9A\xE2\x88\x9A\n");
    auto h = history::History::open(*options.history);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<history::History>>(h));
    auto& opened = *std::get<std::unique_ptr<history::History>>(h);
    // a, the only member reported, is in the history. b was never recorded as checked.
    EXPECT_EQ(opened.changesOf("feature", "http://a/").size(), 1u);
    EXPECT_EQ(opened.lastChecked("feature", "http://b/"), 0);
}

TEST(CliSession, OutputThatCannotBeWrittenStopsTheRunAndRecordsNothingUntold) {
    // With SIGPIPE ignored, writing to a pipe with no reader fails with EPIPE instead of ending
    // the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // A reader that went away, as `| head` does, needs no word; a full disk does.
    auto closedPipe = [] {
        int ends[2];
        if (::pipe(ends) != 0)
            std::abort();
        ::close(ends[0]);
        // The read end is already closed, so any write through this stream fails.
        return ::fdopen(ends[1], "w");
    };
    // On Linux, every write to /dev/full fails with ENOSPC.
    auto fullDisk = [] { return std::fopen("/dev/full", "w"); };
    const struct {
        std::function<std::FILE*()> open;
        std::string message;
    } cases[] = {{closedPipe, ""}, {fullDisk, "cannot write the results: No space left"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ScratchFolder folder;
        Options options;
        options.history = folder / "jilu.db";
        std::FILE* out = c.open();
        ASSERT_NE(out, nullptr);
        ScriptedRunner runner;
        runner.batches = {{result(1, "http://a/", Verdict::Gone)},
                          {result(2, "http://b/", Verdict::Gone)}};
        char* errText = nullptr;
        std::size_t errSize = 0;
        std::FILE* err = open_memstream(&errText, &errSize);
        const std::string list = "http://a/\r\nhttp://b/\r\n";
        const auto members = check::splitAddressList(list);
        auto opened = history::History::open(*options.history);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<history::History>>(opened));
        history::History& h = *std::get<std::unique_ptr<history::History>>(opened);
        int status = 0;
        {
            Session session(options, Terminal::Utf8, 2, {&h, *options.history, "feature"},
                            {out, err, false});
            status = session.run(runner);
        }
        std::fclose(out);
        std::fclose(err);
        const std::string message(errText, errSize);
        std::free(errText);
        // Both failures end with kExitOutputFailed and stop the runner. Only the full disk gets a
        // message.
        EXPECT_EQ(status, kExitOutputFailed);
        EXPECT_TRUE(runner.stopped);
        if (c.message.empty())
            EXPECT_EQ(message, "");
        else
            EXPECT_THAT(message, HasSubstr(c.message));
        // The changes were never told: the next run tells them again.
        EXPECT_EQ(h.lastChecked("feature", "http://a/"), 0);
        // Neither address reaches the history, since its result was never written out.
        EXPECT_EQ(h.lastChecked("feature", "http://b/"), 0);
    }
}

// A run whose chains cannot start says so and ends with its own status, instead of waiting for
// chains that never were; a run that got some of them checks the whole list with those.
TEST(CliSession, NoChainThatCouldStartEndsWith71) {
    ScriptedRunner runner;
    runner.startsNothing = true;
    const Outcome o = runSession(Options{}, "http://a/\r\n", runner);
    // A runner that starts nothing gives kExitNoThread and a message, instead of waiting.
    EXPECT_EQ(o.status, kExitNoThread);
    EXPECT_THAT(o.err, testing::HasSubstr("cannot start any check"));

    // Two ftp addresses and an empty line. All three are refused without a fetch, so each ends
    // Unreachable.
    const std::string list = "ftp://127.0.0.1/1\r\n\r\nftp://127.0.0.1/3\r\n";
    for (const int workers : {0, 1}) {
        SCOPED_TRACE(workers);
        int left = workers;
        PassRunner pass(std::make_shared<const check::AddressList>(list), "x",
                        check::Placement::None, {}, {}, [&](std::function<void()> chain) {
                            // left-- > 0 lets exactly `workers` chains start. With 1, the first
                            // call sees 1 and the next sees 0, and that single chain checks all
                            // three members.
                            return left-- > 0 && check::startDetached(std::move(chain));
                        });
        std::vector<MemberResult> got;
        const bool started = pass.run(
            3, [&](std::vector<MemberResult>&& r) { got.insert(got.end(), r.begin(), r.end()); },
            [] {});
        // With no chain started, run returns false and hands over nothing.
        EXPECT_EQ(started, workers > 0);
        EXPECT_EQ(got.size(), workers > 0 ? 3u : 0u);
        for (const MemberResult& r : got)
            EXPECT_EQ(r.outcome.verdict, Verdict::Unreachable);
    }
}

// firstOf gives the 0-based index of the first member with the same text; the empty string counts
// as an address like any other. find gives that first index, or -1 when absent.
TEST(CliMemberIndex, RepeatedAddressesShareTheirFirstMember) {
    const std::vector<std::string_view> members{"b", "a", "b", "", "b", "c", ""};
    MemberIndex index(members);
    const std::uint32_t firsts[] = {0, 1, 0, 3, 0, 5, 3};
    for (std::size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(index.firstOf(i), firsts[i]) << i;
    EXPECT_EQ(index.find("c"), 5);
    EXPECT_EQ(index.find("d"), -1);
    EXPECT_EQ(index.find(""), 3);
}

TEST(CliProgress, ShowsCountsRateAndTimeLeftWithinTheWidth) {
    // With nothing done and no time gone, the rate is 0.0 and the time left is unknown. A width of
    // 0 leaves no bar.
    EXPECT_EQ(progressLine(0, 3000, 0, 0), "0/3000  0.0/s  --:-- left");
    const std::string line = progressLine(1500, 3000, 30, 60);
    // 1500 done in 30 s is 50.0/s, and the other 1500 at that rate take 30 s. The 29-place bar
    // fills 1500/3000 × 29 = 14.5, shown as 14 marks.
    EXPECT_EQ(line, "1500/3000 [##############...............]  50.0/s  0:30 left");
    EXPECT_LE(line.size(), 60u);
    // 10 done in 10 s is 1.0/s. At width 20 the bar is left out, so the rate follows right after
    // the counts.
    EXPECT_EQ(progressLine(10, 3600 * 10 + 10, 10, 20).substr(0, 12), "10/36010  1.");
}

}  // namespace
}  // namespace tq::cli
