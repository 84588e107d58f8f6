// The real tessmoorquarvel-check as a child process against the local server: its exit status,
// its output in each format, its default input beside the executable, its memory of the last
// run, and its end on Ctrl+C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "cli/options.h"
#include "cli/state.h"
#include "history/history.h"
#include "httpserver.h"
#include "memory.h"
#include "net/fetch.h"
#include "outcome/texts.h"
#include "pass/pass.h"
#include "plainwindow.h"
#include "refusingport.h"
#include "settings/folder.h"
#include "text/cp936.h"
#include "verdicttable.h"

namespace tq::cli {
namespace {

using settings::test::bytesOf;
using settings::test::putBytes;
using settings::test::ScratchFolder;
using test::ChildRun;
using test::ChildSetup;
using test::runChild;
using testing::HasSubstr;
using namespace std::string_literals;

// Every test runs this built executable as a child process. The build supplies its path through
// the TQ_CHECK_EXE macro.
const std::string kExe = TQ_CHECK_EXE;
// In raw output each address is followed directly by one of these two markers. The tests therefore
// build the expected output by plain concatenation, for example url + kPresent + url + kGone.
const std::string kPresent = check::kPresentMarker;
const std::string kGone = check::kGoneMarker;
// "<a href=...>友情链接</a>" in code page 936: the feature, and a page that carries it.
const std::string kFeature =
    "<a href=\"https://mine.example/\">\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3</a>";
// A page whose body holds kFeature, inside a paragraph.
const std::string kWith = "<html><body><p>" + kFeature + "</p></body></html>";
// A page that answers 200 but never holds the feature, so a check of it ends as gone rather than
// unreachable.
const std::string kWithout = "<html><body><p>nothing here</p></body></html>";
// Taken but never listened on: the connection is refused at once.
const tq::test::RefusingPort kRefusingPort;
// An address that fails at connect time, which is how the tests get an unreachable verdict without
// waiting for a timeout.
const std::string kRefused = "http://127.0.0.1:" + std::to_string(kRefusingPort.port()) + "/";

// The window's pass in this process reaches the local server directly too; set before any thread.
const bool kNoProxy = [] {
    // Runs during static initialisation, before any test starts a server thread or a child. The
    // flag it returns exists only so that the call has somewhere to run.
    tq::test::clearProxyEnvironment();
    return true;
}();

// Pages the tests set and change; any other path is a 404.
class Site {
public:
    // The server's handler looks the request target up in pages_ under the mutex and copies the
    // body out. It then builds the 200 reply after the lock is released. A target that was never
    // set gets a 404, which the checks treat as gone.
    Site()
        : server_([this](const tq::test::Request& r) {
              std::string body;
              {
                  std::lock_guard lock(mutex_);
                  const auto it = pages_.find(r.target);
                  if (it == pages_.end())
                      return tq::test::Action::reply(tq::test::response(404, "missing"));
                  body = it->second;
              }
              return tq::test::Action::reply(tq::test::response(200, body));
          }) {}

    // Sets or replaces a page, even while a child is running. It is locked because the server
    // thread reads pages_ at the same time.
    void page(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex_);
        pages_[path] = body;
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    // How many requests the server has recorded so far. The tests compare it before and after
    // refused runs to prove nothing was fetched.
    std::size_t requests() const { return server_.requests().size(); }
    // The request targets as the server recorded them. The mixed-encoding test uses them to see
    // the exact bytes each list line put on the wire.
    std::vector<std::string> targets() const {
        std::vector<std::string> targets;
        for (const tq::test::Request& r : server_.requests())
            targets.push_back(r.target);
        return targets;
    }

private:
    // Guards pages_ between the test thread, which calls page(), and the server's handler.
    std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    // Declared last so it is constructed after mutex_ and pages_, which its handler uses, and
    // destroyed before them. Moving it up would let the handler run against members not yet built
    // or already destroyed.
    tq::test::HttpServer server_;
};

// A list file with these lines, LF-ended.
std::string listFile(const ScratchFolder& folder, const std::vector<std::string>& lines) {
    // Every line gets an LF after it, so an empty vector writes an empty file. Each call
    // overwrites list.txt in the folder and returns its path.
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    putBytes(folder / "list.txt", text);
    return folder / "list.txt";
}

// Writes kFeature to feature.txt and prepends --feature-file for it, so every run goes through
// check with the same feature. Tests that pass --feature or no feature options call runChild
// directly instead. args is taken by value, so the insert never touches the caller's vector.
ChildRun check(const ScratchFolder& folder, std::vector<std::string> args,
               const ChildSetup& setup = {}) {
    putBytes(folder / "feature.txt", kFeature);
    args.insert(args.begin(), {"--feature-file", folder / "feature.txt"});
    return runChild(kExe, args, setup);
}

// Splits output on LF and parses each piece as one JSON object. A piece that fails to parse is
// reported as a failure with its text but still pushed, as an empty object. For example,
// "{a}\n{b}\n" gives two objects. A last line without LF is still read, and empty output gives
// none.
std::vector<QJsonObject> jsonLines(const std::string& out) {
    std::vector<QJsonObject> objects;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        QJsonParseError error{};
        const QJsonDocument d = QJsonDocument::fromJson(
            QByteArray::fromStdString(out.substr(start, end - start)), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << out.substr(start, end - start);
        objects.push_back(d.object());
        // When no LF remains, end is npos: substr took the rest of the output, and start jumps to
        // the end so the loop stops.
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return objects;
}

// The exit status adds its parts together. A gone member gives 1, an unreachable one gives 2, and
// both give 3. An all-present or empty list gives 0.
TEST(CheckCommand, ExitStatusSaysWhatWasFoundOrWhyNothingWasFetched) {
    Site site;
    site.page("/with", kWith);
    site.page("/without", kWithout);
    const std::string with = site.url("/with"), without = site.url("/without");
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int status;
    } cases[] = {
        {"every member present", {with, with}, 0},
        {"an empty list", {}, 0},
        {"one gone", {with, without}, 1},
        {"one unreachable", {kRefused, with}, 2},
        {"gone and unreachable", {without, kRefused, with}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so no list or state carries over from the case before.
        ScratchFolder folder;
        const ChildRun run = check(folder, {"--list", listFile(folder, c.lines)});
        EXPECT_EQ(run.status, c.status) << run.err;
        // A run that completes writes nothing to standard error, even when members are gone or
        // unreachable.
        EXPECT_EQ(run.err, "");
    }

    // Taken before the refusals. The count must still be the same at the end, because a refused
    // run fetches nothing.
    const std::size_t requestsBefore = site.requests();
    ScratchFolder folder;
    const std::string list = listFile(folder, {with});
    // The s suffix makes a std::string that keeps the embedded zero bytes. A plain char literal
    // would stop at the first one.
    putBytes(folder / "utf16.txt", "h\0t\0t\0p\0"s);
    struct Refusal {
        std::vector<std::string> args;
        int status;
        std::string names;
    } refusals[] = {
        {{"--list", list, "--jobs", "0"}, 64, "--jobs"},
        {{"--list", list, "--changes"}, 64, "--state"},
        {{"--list", list, "--format", "yaml"}, 64, "yaml"},
        {{"--list", folder / "missing.txt"}, 66, folder / "missing.txt"},
        {{"--list", folder / "utf16.txt"}, 66, "zero byte"},
        {{"--list", folder.path()}, 66, folder.path()},
    };
    // A fault in the arguments gives 64, and an input that cannot be read (missing, holding zero
    // bytes, or a folder) gives 66. Each one names its cause on exactly one line of standard error
    // and writes nothing to standard output.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        const ChildRun run = check(folder, r.args);
        EXPECT_EQ(run.status, r.status);
        EXPECT_THAT(run.err, HasSubstr(r.names));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // A state file that is not JSON is refused as unreadable input before any fetch, the same as a
    // bad list.
    putBytes(folder / "state.json", "{not json");
    const ChildRun corrupt = check(folder, {"--list", list, "--state", folder / "state.json"});
    EXPECT_EQ(corrupt.status, 66);
    EXPECT_EQ(site.requests(), requestsBefore);
}

// What the command line answers, to the byte: a refusal is one line on standard error and status
// 64 whatever else the line holds, and the first fault from the left is the one named. "@list"
// stands for an empty list, which a run reads without fetching anything.
TEST(CheckCommand, CommandLineAnswersWithItsExactTextAndStatus) {
    ScratchFolder folder;
    putBytes(folder / "empty.txt", "");
    // The expected help is the program's own usage text, so this table checks when it is printed,
    // not its wording.
    const std::string help = usageText();
    const std::string version = "tessmoorquarvel-check " TQ_VERSION "\n";
    // What a csv run over an empty list prints: the header line alone.
    const std::string csvHeader =
        "index,address,verdict,previous,reason,detail,status,ms,bytes,"
        "final_address,position,link_href,link_rel,noindex,context,"
        "changed_at,first_seen,tries\n";
    // The tail of every unexpected-argument message, which quotes the argument before it.
    const std::string unexpected = "': addresses go in a list file";
    const std::string friendUtf8 = "\xE5\x8F\x8B\xE6\x83\x85";  // "友情"
    const std::string friendGbk = "\xD3\xD1\xC7\xE9";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // without the program's name before it and the line end after it
        // Standard output is expected to be empty unless a case says otherwise.
        std::string out = {};
    } cases[] = {
        {{"--help"}, 0, "", help},
        {{"-h"}, 0, "", help},
        {{"--version"}, 0, "", version},
        {{"--version", "--help", "--help"}, 0, "", help},
        {{"--help", "--jobs", "0"}, 64, "--jobs: expected a whole number from 1 to 256, got '0'"},
        {{"--help", "--bogus"}, 64, "unknown option --bogus"},
        {{"-?"}, 64, "unknown option -?"},
        {{"--help-all"}, 64, "unknown option --help-all"},
        {{"-help"}, 64, "unknown option -help"},
        {{"--h"}, 64, "unknown option --h"},
        {{"-v"}, 64, "unknown option -v"},
        {{"--help=x"}, 64, "--help takes no value"},
        {{"-h=x"}, 64, "unknown option -h=x"},
        {{"--raw="}, 64, "--raw takes no value"},
        {{"--list"}, 64, "--list needs a value"},
        {{"-j"}, 64, "-j needs a value"},
        {{"-j", "257"}, 64, "-j: expected a whole number from 1 to 256, got '257'"},
        {{"--jobs= 3"}, 64, "--jobs: expected a whole number from 1 to 256, got ' 3'"},
        {{"--jobs", "+3"}, 64, "--jobs: expected a whole number from 1 to 256, got '+3'"},
        {{"--jobs", "0", "--jobs", "4"},
         64,
         "--jobs: expected a whole number from 1 to 256, got '0'"},
        {{"-j8"}, 64, "unknown option -j8"},
        {{"-j=8"}, 64, "unknown option -j=8"},
        {{"--j", "3"}, 64, "unknown option --j"},
        {{"-jobs", "3"}, 64, "unknown option -jobs"},
        {{"--retries", "6"}, 64, "--retries: expected a whole number from 0 to 5, got '6'"},
        {{"--retries=-1"}, 64, "--retries: expected a whole number from 0 to 5, got '-1'"},
        {{"--per-host=0"}, 64, "--per-host: expected a whole number from 1 to 256, got '0'"},
        {{"--format", "JSON"}, 64, "--format: expected lines, json or csv, got 'JSON'"},
        {{"--raw", "--format", "xml"}, 64, "--format: expected lines, json or csv, got 'xml'"},
        {{"--"}, 64, "unknown option --"},
        {{"--=x"}, 64, "unknown option --"},
        {{"---list", "@list"}, 64, "unknown option ---list"},
        {{"--list", "@list", "--"}, 64, "unknown option --"},
        {{"-"}, 64, "unexpected argument '-" + unexpected},
        {{"http://a/", "--bogus"}, 64, "unexpected argument 'http://a/" + unexpected},
        {{"--bogus", "http://a/"}, 64, "unknown option --bogus"},
        {{"--bogus=1", "--list"}, 64, "unknown option --bogus"},
        {{"--jobs", "0", "--bogus"}, 64, "--jobs: expected a whole number from 1 to 256, got '0'"},
        {{"--raw=1", "--bogus"}, 64, "--raw takes no value"},
        {{"--" + friendUtf8}, 64, "unknown option --" + friendUtf8},
        {{"\xFF" + friendGbk}, 64, "unexpected argument '\xFF" + friendGbk + unexpected},
        {{"--feature", "a", "--feature-file", "f"},
         64,
         "--feature and --feature-file name the feature twice"},
        {{"--list", "-", "--feature-file", "-"},
         64,
         "--list and --feature-file cannot both read standard input"},
        {{"--raw", "--format", "csv"},
         64,
         "--raw writes result lines; it does not go with --format json or csv"},
        {{"--no-history", "--state", "s"},
         64,
         "--no-history and --history or --state contradict each other"},
        {{"--list", "@list", "--changes"},
         64,
         "--changes needs a history to compare with: --history FILE, --state FILE or the lists "
         "of a --folder"},
        {{"--list", "@list", "--feature="},
         64,
         "--feature is empty; an empty feature string goes in a file"},
        // Accepted: a value is taken whatever it looks like, and the last of a repeated option
        // counts.
        {{"--list", "@list", "--feature", "--help"}, 0, ""},
        {{"--list", "@list", "--feature", "--", "--no-history", "--raw", "--raw"}, 0, ""},
        {{"--list=/missing", "--list=@list", "--feature=-x", "-j", "256", "--retries=0",
          "--per-host", "256", "--only-gone", "--format", "lines", "--format", "csv"},
         0,
         "",
         csvHeader},
        {{"--list", "@list", "--feature", friendUtf8, "--jobs", "007", "--format=json"}, 0, ""},
    };
    // Taken by non-const reference so that "@list" can be replaced inside the case's own
    // arguments, including the ones written as "--list=@list".
    for (Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        for (std::string& a : c.args) {
            // 5 is the length of "@list". Only its first occurrence in each argument is replaced.
            if (const auto at = a.find("@list"); at != std::string::npos)
                a.replace(at, 5, folder / "empty.txt");
        }
        // Run without check(), so no --feature-file is added. The cases that name a feature, or
        // that expect an error about one, rely on that.
        const ChildRun run = runChild(kExe, c.args);
        EXPECT_EQ(run.status, c.status);
        // Every message carries the program's name and a colon before it and one LF after it. An
        // empty expectation means standard error stays empty.
        EXPECT_EQ(run.err, c.err.empty() ? "" : "tessmoorquarvel-check: " + c.err + "\n");
        EXPECT_EQ(run.out, c.out);
    }
}

// A list pasted together from a code page 936 file and a UTF-8 one: each line is read in its
// own encoding, so both ask for the same page.
TEST(CheckCommand, AListMixingEncodingsAsksForTheSamePageOnEveryLine) {
    Site site;
    ScratchFolder folder;
    // "/路径/页面.html"
    const std::string gbk = "/\xC2\xB7\xBE\xB6/\xD2\xB3\xC3\xE6.html";
    // The same path as gbk, written in UTF-8.
    const std::string utf8 = "/\xE8\xB7\xAF\xE5\xBE\x84/\xE9\xA1\xB5\xE9\x9D\xA2.html";
    const ChildRun run = check(
        folder, {"--list", listFile(folder, {site.url(gbk), site.url(utf8)}), "--format", "json"});
    // Status 1 and not 2: a 404 page is reached, so it counts as gone, not as unreachable.
    EXPECT_EQ(run.status, 1) << run.err;  // both gone: the server knows no such page
    const std::vector<std::string> targets = site.targets();
    ASSERT_EQ(targets.size(), 2u);
    // Both lines must reach the server as the same request target, so each line was decoded in its
    // own encoding before the request was built.
    EXPECT_EQ(targets[0], targets[1]);
    const std::vector<QJsonObject> lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    // The JSON output also reports both lines under one address.
    EXPECT_EQ(lines[0].value("address"), lines[1].value("address"));
}

// An endless pipe is refused once it passes the limit, instead of being read until memory
// runs out; nothing is fetched.
TEST(CheckCommand, AnEndlessListIsRefused) {
    // Under a cap of 1 GiB of address space, as on a small machine (not where a sanitizer needs
    // its vast reservations).
    const std::string cap = tq::test::kMemoryMeasurable ? "ulimit -v 1048576; " : "";
    // exec replaces the shell with the check, so the status and standard error seen here are the
    // check's own. When the check exits, yes loses its reader and ends.
    const ChildRun run =
        runChild("/bin/sh", {"-c", cap + "yes http://127.0.0.1:9/ | exec '" + std::string(kExe) +
                                       "' --feature x --list -"});
    // Refused as unreadable input once standard input passes the limit the message names. Nothing
    // is written to standard output.
    EXPECT_EQ(run.status, 66) << run.err;
    EXPECT_THAT(run.err, HasSubstr("standard input"));
    EXPECT_THAT(run.err, HasSubstr("256 MiB"));
    EXPECT_EQ(run.out, "");
}

TEST(CheckCommand, JsonDescribesEachMember) {
    Site site;
    site.page("/with", kWith);
    site.page("/without", kWithout);
    ScratchFolder folder;
    const std::string list =
        site.url("/with") + "\n" + site.url("/without") + "\n" + kRefused + "\n";
    ChildSetup setup;
    // The list arrives on standard input, which is what "--list -" reads.
    setup.input = list;
    // With two jobs, results may come in any order. They are therefore keyed by their 1-based
    // index in the list.
    const ChildRun run = check(folder, {"--list", "-", "--format", "json", "--jobs", "2"}, setup);
    EXPECT_EQ(run.status, 3) << run.err;
    std::map<int, QJsonObject> byIndex;
    for (const QJsonObject& o : jsonLines(run.out))
        byIndex[o.value("index").toInt()] = o;
    ASSERT_EQ(byIndex.size(), 3u);

    const QJsonObject& present = byIndex[1];
    EXPECT_EQ(present.value("address").toString().toStdString(), site.url("/with"));
    EXPECT_EQ(present.value("verdict").toString(), "present");
    EXPECT_EQ(present.value("status").toInt(), 200);
    // bytes is the length of the body received.
    EXPECT_EQ(present.value("bytes").toInt(), int(kWith.size()));
    // position is 1-based. kWith has 15 bytes before kFeature ("<html>", "<body>", "<p>"), so find
    // returns 15 and the expected position is 16.
    EXPECT_EQ(present.value("position").toInt(), int(kWith.find(kFeature)) + 1);
    EXPECT_EQ(present.value("final_address").toString().toStdString(), site.url("/with"));
    EXPECT_TRUE(present.value("ms").isDouble());

    // A gone page still has its HTTP status. Only position is null, since the feature was not
    // found.
    const QJsonObject& gone = byIndex[2];
    EXPECT_EQ(gone.value("verdict").toString(), "gone");
    EXPECT_EQ(gone.value("status").toInt(), 200);
    EXPECT_TRUE(gone.value("position").isNull());

    const QJsonObject& unreachable = byIndex[3];
    EXPECT_EQ(unreachable.value("verdict").toString(), "unreachable");
    // With no answer there is no HTTP status, so status is null and reason carries the failure
    // text.
    EXPECT_TRUE(unreachable.value("status").isNull());
    EXPECT_EQ(unreachable.value("reason").toString(), QString::fromUtf8("连接被拒绝"));
    EXPECT_TRUE(unreachable.value("detail").isString());
    // The default of -1 makes a missing or non-number bytes field fail, instead of reading as 0.
    EXPECT_EQ(unreachable.value("bytes").toInt(-1), 0);

    // All keys are present on every object, even when their value is null, so readers need no
    // existence checks.
    for (const auto& [index, o] : byIndex) {
        for (const char* key : {"index", "address", "verdict", "reason", "status", "ms", "bytes",
                                "final_address", "position", "link", "noindex", "context"})
            EXPECT_TRUE(o.contains(key)) << index << " " << key;
    }
}

TEST(CheckCommand, JsonTellsWhatKindOfLinkCarriesTheFeature) {
    Site site;
    // rel is expected back in lower case, in the order the page wrote it, as a JSON array.
    site.page("/nofollow",
              "<html><head><meta name=\"robots\" content=\"noindex\"></head><body>"
              "<a rel=\"Sponsored NOFOLLOW\" href=\"https://mine.example/\">x</a>");
    // The plain URL comes first as text and only later inside a link. The test expects a null link
    // and context "text" for this page.
    site.page("/plain", "<p>see https://mine.example/ <a href=\"https://mine.example/\">x</a>");
    site.page("/followed", "<a href=\"https://mine.example/\">x</a>");
    ScratchFolder folder;
    const std::string list =
        listFile(folder, {site.url("/nofollow"), site.url("/plain"), site.url("/followed")});
    // Run with --feature given directly, because the feature here is the bare URL, not kFeature.
    const ChildRun run =
        runChild(kExe, {"--list", list, "--feature", "https://mine.example/", "--format", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<QJsonObject> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 3u);

    const QJsonObject nofollow = objects[0].value("link").toObject();
    EXPECT_EQ(nofollow.value("href").toString(), "https://mine.example/");
    EXPECT_EQ(nofollow.value("rel").toArray(), QJsonArray({"sponsored", "nofollow"}));
    // A default of false, so a missing noindex fails instead of passing.
    EXPECT_EQ(objects[0].value("noindex").toBool(false), true);
    // Text outside any link is no link.
    EXPECT_TRUE(objects[1].value("link").isNull());
    // The opposite default, true, so only an explicit false passes.
    EXPECT_EQ(objects[1].value("noindex").toBool(true), false);
    // A link with no rel attribute gives an empty array, not null.
    EXPECT_EQ(objects[2].value("link").toObject().value("rel").toArray(), QJsonArray());
    EXPECT_EQ(objects[0].value("context").toString(), "link");
    EXPECT_EQ(objects[1].value("context").toString(), "text");
}

TEST(CheckCommand, WithoutOptionsItReadsTheWindowFilesBesideItsExecutable) {
    Site site;
    site.page("/with", kWith);
    site.page("/without", kWithout);
    ScratchFolder program;
    // A copy in a fresh folder, so the window's files written next to it are the ones found
    // "beside the executable".
    std::filesystem::copy_file(kExe, program / "tessmoorquarvel-check");
    // As the window saves them: code page 936, CR LF between lines, none after the last.
    const std::string chinese = site.url("/\xD6\xD0\xCE\xC4");  // "/中文": a 404 page
    // No CR LF after the last address, matching the window's saved form that the comment above
    // describes.
    putBytes(program / "dizhi.ini",
             site.url("/with") + "\r\n" + chinese + "\r\n" + site.url("/without"));
    putBytes(program / "tezheng.ini", kFeature);
    // Only --raw is given: both the list and the feature come from dizhi.ini and tezheng.ini in
    // the copy's own folder.
    const ChildRun run = runChild(program / "tessmoorquarvel-check", {"--raw"});
    // Status 1: the 404 page and /without are gone, and none is unreachable.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out,
              site.url("/with") + kPresent + chinese + kGone + site.url("/without") + kGone);
}

// Installed, the program cannot write beside itself: the lists are the user's, in the data
// folder, and the files that may lie beside the executable are not read.
TEST(CheckCommand, FromAFolderItMayNotWriteItReadsTheUsersDataFolder) {
    Site site;
    site.page("/with", kWith);
    site.page("/without", kWithout);
    ScratchFolder program, data;
    std::filesystem::copy_file(kExe, program / "tessmoorquarvel-check");
    // The program folder lists only /with. Because the output follows the data folder's order
    // (/without first), it shows which pair of files was read.
    putBytes(program / "dizhi.ini", site.url("/with"));
    putBytes(program / "tezheng.ini", kFeature);
    std::filesystem::create_directory(data / "tessmoorquarvel");
    putBytes(data / "tessmoorquarvel/dizhi.ini", site.url("/without") + "\r\n" + site.url("/with"));
    putBytes(data / "tessmoorquarvel/tezheng.ini", kFeature);
    // No write bit for anyone: read-only whoever runs the tests, the superuser included.
    ASSERT_EQ(::chmod(program.path().c_str(), 0555), 0);
    ChildSetup setup;
    // The child looks for its lists in the tessmoorquarvel folder under this data home.
    setup.env = {"XDG_DATA_HOME=" + data.path()};
    const ChildRun run = runChild(program / "tessmoorquarvel-check", {"--raw"}, setup);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, site.url("/without") + kGone + site.url("/with") + kPresent);
}

// libcurl and the twenty libraries behind it are loaded by the first fetch, not at start: a run
// that fetches nothing starts like a bare program. The loader's own report says what it loaded.
TEST(CheckCommand, LoadsLibcurlOnlyWhenItFetches) {
    ChildSetup loaderReport;
    // Makes the dynamic loader report each library it loads on standard error, which is why err is
    // searched below.
    loaderReport.env = {"LD_DEBUG=libs"};
    const ChildRun version = runChild(kExe, {"--version"}, loaderReport);
    EXPECT_EQ(version.status, 0) << version.err;
    // Proves the loader report is really on. Without it, the check for libcurl below would pass on
    // an empty report.
    ASSERT_THAT(version.err, HasSubstr("libQt6Core"));
    EXPECT_THAT(version.err, testing::Not(HasSubstr("libcurl")));

    ScratchFolder folder;
    // Even a fetch that is refused at connect time loads libcurl. The run ends with status 2,
    // unreachable only.
    const ChildRun fetching = check(folder, {"--list", listFile(folder, {kRefused})}, loaderReport);
    EXPECT_EQ(fetching.status, 2) << fetching.err;
    EXPECT_THAT(fetching.err, HasSubstr("libcurl.so.4"));
}

TEST(CheckCommand, RawIsByteForByteWhatTheWindowWritesForTheSameList) {
    Site site;
    site.page("/with", kWith);
    site.page("/without", kWithout);
    site.page("/\xD6\xD0\xCE\xC4", kWith);  // "/中文"
    // As the window saves it: blank and odd members, a lone LF inside one, no CR LF at the end.
    const std::string list = site.url("/with") + "\r\n" + site.url("/without") + "\r\n" + kRefused +
                             "\r\n\r\n" + site.url("/\xD6\xD0\xCE\xC4") + "\r\nnot an address\r\n" +
                             site.url("/missing") + "\n" + site.url("/with") + "\r\n" +
                             site.url("/with");

    // The window's own pass over it.
    tq::test::PlainWindow window(list, kFeature);
    check::Fetcher fetcher;
    // The pass gets its fetches through a local Fetcher, passing the stop token on so that the
    // fetches can be stopped.
    check::CheckPass pass(window, window, [&](const std::string& address, std::stop_token stop) {
        return fetcher.get(address, std::move(stop));
    });
    {
        std::lock_guard lock(window.mutex);
        pass.start();
    }
    // Waits for the window to be told the pass completed. It then polls every 5 ms, for at most 60
    // seconds, until pass.chains() reports none left, so that no fetch is still running when the
    // results are compared.
    ASSERT_TRUE(window.waitForCompletions(1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pass.chains() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // The twin over the files the window would save.
    ScratchFolder folder;
    // The same bytes the window holds, saved under the names --folder reads.
    putBytes(folder / "dizhi.ini", list);
    putBytes(folder / "tezheng.ini", kFeature);
    const ChildRun run = runChild(kExe, {"--folder", folder.path(), "--raw"});
    // Status 3: the list holds both a gone member and the refused address.
    EXPECT_EQ(run.status, 3) << run.err;
    // The child's raw output must match the window's results byte for byte, given the same list
    // and feature.
    EXPECT_EQ(run.out, window.results());
    // Raw output is also pinned to exactly eight CR bytes, beyond matching the window.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\r'), 8);
}

TEST(CheckCommand, ChangesAreQuietOnARerunAndLoudAfterAPageChanges) {
    Site site;
    site.page("/a", kWith);
    site.page("/b", kWith);
    site.page("/c", kWithout);
    ScratchFolder folder;
    const std::string list = listFile(folder, {site.url("/a"), site.url("/b"), site.url("/c")});
    // The same arguments for every run. The state file in the folder is what carries the last run
    // forward.
    const std::vector<std::string> args{"--list",    list,   "--state", folder / "state.json",
                                        "--changes", "--raw"};
    // The first run has nothing to compare with, so --changes prints every member.
    const ChildRun first = check(folder, args);
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_EQ(first.out,
              site.url("/a") + kPresent + site.url("/b") + kPresent + site.url("/c") + kGone);

    // Nothing changed, so nothing is printed. The status still reports /c as gone, because it
    // reflects the verdicts, not the changes.
    const ChildRun rerun = check(folder, args);
    EXPECT_EQ(rerun.status, 1) << rerun.err;
    EXPECT_EQ(rerun.out, "");

    site.page("/b", kWithout);
    // Only /b changed, so only /b is printed.
    const ChildRun changed = check(folder, args);
    EXPECT_EQ(changed.status, 1) << changed.err;
    EXPECT_EQ(changed.out, site.url("/b") + kGone);

    site.page("/b", kWith);
    site.page("/c", kWith);
    const ChildRun back = check(folder, args);
    // Status 0 now that nothing is gone. Both members that changed back are printed.
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, site.url("/b") + kPresent + site.url("/c") + kPresent);
}

TEST(CheckCommand, JobsRunThatManyChecksAtOnceAndEachMemberOnce) {
    // Each of the first two pages answers with the feature only once the other has been asked
    // for: one chain alone would wait out the grace period and find it gone.
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<std::string> asked;
    // Each request records its target and wakes any waiter. /left and /right then wait, for up to
    // 30 seconds, until the other has been asked for. With a single job, the first of them would
    // time out, reply without the feature, and end as gone.
    tq::test::HttpServer server([&](const tq::test::Request& r) {
        std::unique_lock lock(mutex);
        asked.insert(r.target);
        arrived.notify_all();
        bool together = true;
        if (r.target == "/left" || r.target == "/right") {
            const std::string other = r.target == "/left" ? "/right" : "/left";
            // The wait releases the lock, so the other request's handler can record its target. It
            // returns false on timeout, which leads to the reply without the feature.
            together = arrived.wait_for(lock, std::chrono::seconds(30),
                                        [&] { return asked.count(other) > 0; });
        }
        return tq::test::Action::reply(tq::test::response(200, together ? kWith : kWithout));
    });
    ScratchFolder folder;
    std::vector<std::string> lines{server.url("/left"), server.url("/right")};
    // Thirty more pages answer with the feature at once, so the list is longer than the two jobs.
    for (int i = 0; i < 30; ++i)
        lines.push_back(server.url("/p" + std::to_string(i)));
    const ChildRun run =
        check(folder, {"--list", listFile(folder, lines), "--jobs", "2", "--format", "json"});
    // Status 0 can only come about if /left and /right were in flight at the same time.
    EXPECT_EQ(run.status, 0) << run.out;
    std::multiset<int> indices;
    for (const QJsonObject& o : jsonLines(run.out))
        indices.insert(o.value("index").toInt());
    // Every index from 1 to the list's length, once each. A multiset fails on both a duplicate and
    // a member that is missing.
    std::multiset<int> every;
    for (int i = 1; i <= int(lines.size()); ++i)
        every.insert(i);
    EXPECT_EQ(indices, every);
}

TEST(CheckCommand, CtrlCEndsAtOnceWithWhatIsDone) {
    tq::test::HttpServer server([](const tq::test::Request& r) {
        // /slow is never answered, so that check can only end when the child is stopped.
        if (r.target == "/slow")
            return tq::test::Action::hold();
        return tq::test::Action::reply(tq::test::response(200, kWith));
    });
    ScratchFolder folder;
    const std::string list =
        listFile(folder, {server.url("/fast"), server.url("/slow"), server.url("/fast2")});
    ChildSetup setup;
    bool sent = false;
    // Called with the output read so far. On the first complete line it sends SIGINT once. The
    // sent flag keeps later calls from signalling again.
    setup.watch = [&](pid_t pid, const std::string& out) {
        if (!sent && out.find('\n') != std::string::npos) {
            ::kill(pid, SIGINT);
            sent = true;
        }
    };
    const auto started = std::chrono::steady_clock::now();
    const ChildRun run =
        check(folder, {"--list", list, "--raw", "--state", folder / "state.json"}, setup);
    // The child ends with status 130 instead of waiting for /slow.
    EXPECT_EQ(run.status, 130) << run.err;
    // Only the line finished before the signal is printed.
    EXPECT_EQ(run.out, server.url("/fast") + kPresent);
    // Well before the fetch's own time limits would have ended the held page.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(50));
    // open gives either the history or something else. The test asserts on the alternative before
    // dereferencing it.
    auto opened = history::History::open(folder / "state.json");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<history::History>>(opened));
    history::History& h = *std::get<std::unique_ptr<history::History>>(opened);
    // The check that completed was saved despite the interrupt. The held one was never recorded,
    // so it reads as 0.
    EXPECT_GT(h.lastChecked(kFeature, server.url("/fast")), 0);
    EXPECT_EQ(h.lastChecked(kFeature, server.url("/slow")), 0);
}

}  // namespace
}  // namespace tq::cli

namespace tq::cli {
namespace {

// "友情链接" in code page 936: found in a link whose rel the pages change.
const std::string kLinkText = "\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3";
const std::string kDofollow = "<p><a href=\"https://mine.example/\">" + kLinkText + "</a></p>";
const std::string kNofollow =
    "<p><a href=\"https://mine.example/\" rel=\"nofollow\">" + kLinkText + "</a></p>";
const std::string kNoLink = "<p>nothing here</p>";
// The handler matches this body and sends an empty reply instead of a page. The /down case uses it
// to make an unreachable verdict.
const std::string kNoReply = "\x01";  // the server closes without a byte

// Like Site, but with no request log, and with the kNoReply body mapped to an empty reply. The
// handler keeps the lock for the whole lookup.
class HistorySite {
public:
    HistorySite()
        : server_([this](const tq::test::Request& r) {
              std::lock_guard lock(mutex_);
              const auto it = pages_.find(r.target);
              if (it == pages_.end())
                  return tq::test::Action::reply(tq::test::response(404, "missing"));
              if (it->second == kNoReply)
                  return tq::test::Action::reply("");
              return tq::test::Action::reply(tq::test::response(200, it->second));
          }) {}
    void page(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex_);
        pages_[path] = body;
    }
    std::string url(const std::string& path) const { return server_.url(path); }

private:
    // Declared before server_, whose handler uses them. This gives the same construction and
    // destruction order as in Site.
    std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    tq::test::HttpServer server_;
};

// The window's two files in `folder`: the list as the window saves it (CR LF) and the feature.
void windowFiles(const ScratchFolder& folder, const std::vector<std::string>& addresses) {
    // Every address, the last one included, gets CR LF after it. An empty vector writes an empty
    // list.
    std::string list;
    for (const std::string& a : addresses)
        list += a + "\r\n";
    putBytes(folder / "dizhi.ini", list);
    // The feature here is the bare link text, without the surrounding markup.
    putBytes(folder / "tezheng.ini", kLinkText);
}

TEST(CheckCommand, TheHistoryBesideTheListsTellsWhatChangedAndSinceWhen) {
    HistorySite site;
    // One row per page: its body in each of the two passes, what the second pass must conclude
    // about it, and whether --changes reports it.
    struct Case {
        std::string path;
        std::string first;  // empty: not in the first pass's list
        std::string second;
        const char* verdict;
        const char* previous;  // nullptr: JSON null
        bool told;             // printed by --changes
    } cases[] = {
        {"/gone", kDofollow, kNoLink, "gone", "present", true},
        {"/back", kNoLink, kDofollow, "present", "gone", true},
        {"/down", kDofollow, kNoReply, "unreachable", "present", true},
        {"/rel", kDofollow, kNofollow, "present", "present", true},
        {"/new", "", kDofollow, "present", nullptr, true},
        {"/same", kDofollow, kDofollow, "present", "present", false},
    };
    ScratchFolder folder;
    std::vector<std::string> first, second;
    // A page with an empty first body is left out of the first list and not set yet. Every page is
    // in the second list.
    for (const Case& c : cases) {
        if (!c.first.empty()) {
            site.page(c.path, c.first);
            first.push_back(site.url(c.path));
        }
        second.push_back(site.url(c.path));
    }
    windowFiles(folder, first);
    // No --state is given, so the history is kept beside the lists in the folder, at
    // history::pathIn.
    const ChildRun one = runChild(kExe, {"--folder", folder.path(), "--changes"});
    // Status 1: /back holds no link in the first pass, so it is gone. Nothing is unreachable yet.
    EXPECT_EQ(one.status, 1) << one.err;
    EXPECT_EQ(one.err, "");
    // Five addresses, all new, so --changes prints every one of them.
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 5);  // all new

    // The history counts in seconds: the second pass comes a second later.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const Case& c : cases)
        site.page(c.path, c.second);
    windowFiles(folder, second);
    // Status 3: /gone is gone and /down is unreachable in the second pass.
    const ChildRun two =
        runChild(kExe, {"--folder", folder.path(), "--changes", "--format", "json"});
    EXPECT_EQ(two.status, 3) << two.err;
    std::map<std::string, QJsonObject> told;
    for (const QJsonObject& o : jsonLines(two.out))
        told[o.value("address").toString().toStdString()] = o;
    auto h = history::History::open(history::pathIn(folder.path()));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<history::History>>(h));
    history::History& kept = *std::get<std::unique_ptr<history::History>>(h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string address = site.url(c.path);
        ASSERT_EQ(told.count(address), c.told ? 1u : 0u);
        const auto rows = kept.changesOf(kLinkText, address);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(check::verdictName(rows.back().kept.verdict), c.verdict);
        // A new or unchanged page has one row. A page whose verdict changed, or whose link's rel
        // changed (as for /rel), has two.
        EXPECT_EQ(rows.size(), c.first.empty() || c.first == c.second ? 1u : 2u);
        if (!c.told)
            continue;
        const QJsonObject& o = told[address];
        EXPECT_EQ(o.value("verdict").toString().toStdString(), c.verdict);
        if (c.previous)
            EXPECT_EQ(o.value("previous").toString().toStdString(), c.previous);
        else
            EXPECT_TRUE(o.value("previous").isNull());
        const QDateTime changedAt =
            QDateTime::fromString(o.value("changed_at").toString(), Qt::ISODate);
        const QDateTime firstSeen =
            QDateTime::fromString(o.value("first_seen").toString(), Qt::ISODate);
        ASSERT_TRUE(changedAt.isValid() && firstSeen.isValid())
            << o.value("changed_at").toString().toStdString();
        // Times are written with the local UTC offset, not as UTC.
        EXPECT_EQ(changedAt.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());
        EXPECT_LE(firstSeen, changedAt);
        // first_seen equals changed_at only for a page first seen in the second pass, /new. The
        // pause above makes the two differ for all the others.
        EXPECT_EQ(firstSeen == changedAt, c.first.empty());
    }
    // The last row for /rel keeps the new rel value.
    EXPECT_EQ(kept.changesOf(kLinkText, site.url("/rel")).back().kept.rel, "nofollow");

    // An unchanged world tells nothing.
    const ChildRun three = runChild(kExe, {"--folder", folder.path(), "--changes"});
    // Same pages and same lists, so nothing is told. The status still counts /gone and /down.
    EXPECT_EQ(three.status, 3) << three.err;
    EXPECT_EQ(three.out, "");
}

TEST(CheckCommand, ABadHistoryNeitherStopsTheChecksNorIsTouched) {
    HistorySite site;
    site.page("/a", kDofollow);
    const struct {
        std::string name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"foreign", [](const std::string& p) { putBytes(p, std::string(3000, 'z')); }},
        {"read-only",
         [](const std::string& p) {
             // An empty file with no write permission for anyone.
             putBytes(p, "");
             ::chmod(p.c_str(), 0444);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        windowFiles(folder, {site.url("/a")});
        const std::string path = history::pathIn(folder.path());
        c.make(path);
        // lstat examines the path itself without following a link, so the mode is compared
        // afterwards exactly as the case made it.
        struct stat before {};
        ::lstat(path.c_str(), &before);
        // Bytes are read only from a regular file. Opening the FIFO to read it would block,
        // because nothing writes to it.
        const std::string bytes = S_ISREG(before.st_mode) ? bytesOf(path) : "";
        const ChildRun run = runChild(kExe, {"--folder", folder.path(), "--raw"});
        // Status 8 with the one member found present: the checks went on and the history fault is
        // reported on its own, on one line.
        EXPECT_EQ(run.status, 8) << run.err;
        EXPECT_EQ(run.out, site.url("/a") + kPresent);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_THAT(run.err, HasSubstr("cannot use the history"));
        struct stat after {};
        ::lstat(path.c_str(), &after);
        // The type and permissions are unchanged: the FIFO and folder were not replaced, and the
        // read-only file was not made writable.
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(bytesOf(path), bytes);
        }
    }
}

TEST(CheckCommand, AnOldStateFileIsReadIntoTheHistoryOnceAndLeftAsItWas) {
    HistorySite site;
    site.page("/a", kDofollow);
    site.page("/b", kNoLink);
    ScratchFolder folder;
    windowFiles(folder, {site.url("/a"), site.url("/b")});
    // A version 1 state file: /a was last seen gone with a known since time, and /b was gone with
    // no times.
    const std::string state =
        R"({"format":"tessmoorquarvel-check state","version":1,"addresses":{")" + site.url("/a") +
        R"(":{"verdict":"gone","since":"2026-01-02T03:04:05Z","checked":"2026-02-01T00:00:00Z"},")" +
        site.url("/b") + R"(":{"verdict":"gone","since":null,"checked":null}}})";
    putBytes(folder / "state.json", state);
    const std::vector<std::string> args{
        "--folder",  folder.path(), "--state", folder / "state.json",
        "--changes", "--format",    "json"};
    // The first run reads the state file into the new history and says so once on standard error.
    const ChildRun first = runChild(kExe, args);
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_THAT(first.err, HasSubstr("read the state file"));
    EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 1) << first.err;
    const std::vector<QJsonObject> told = jsonLines(first.out);
    ASSERT_EQ(told.size(), 1u);  // only a came back; b was gone before too
    // /a is present now, and it is told as coming back from gone.
    EXPECT_EQ(told[0].value("previous").toString(), "gone");
    EXPECT_EQ(QDateTime::fromString(told[0].value("first_seen").toString(), Qt::ISODate)
                  .toSecsSinceEpoch(),
              secondsOf("2026-01-02T03:04:05Z"));
    // The state file is read, never rewritten.
    EXPECT_EQ(bytesOf(folder / "state.json"), state);

    // Read once: the second run says nothing of it and compares with the first run.
    const ChildRun second = runChild(kExe, args);
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(bytesOf(folder / "state.json"), state);
}

// The table the pass and the window are tried on, through the twin: the same verdict, reason,
// status and tries in its JSON, and the exit status adds them up.
TEST(CheckCommand, TheVerdictTableReadsAsTheWindowTellsIt) {
    tq::test::VerdictTable table;
    ScratchFolder folder;
    // The table writes its own list.
    putBytes(folder / "list.txt", table.list(false));
    putBytes(folder / "feature.txt", tq::test::VerdictTable::kFeature);
    const ChildRun run = runChild(kExe, {"--list", folder / "list.txt", "--feature-file",
                                         folder / "feature.txt", "--format", "json"});
    EXPECT_EQ(run.status, 3) << run.err;
    std::map<std::string, QJsonObject> byAddress;
    for (const QJsonObject& o : jsonLines(run.out))
        byAddress[o.value("address").toString().toStdString()] = o;
    for (const tq::test::VerdictRow& row : table.rows) {
        if (row.timed)
            continue;
        SCOPED_TRACE(row.address);
        ASSERT_EQ(byAddress.count(row.address), 1u);
        const QJsonObject& o = byAddress[row.address];
        EXPECT_EQ(o.value("verdict").toString().toStdString(), check::verdictName(row.verdict));
        if (row.cause.empty())
            EXPECT_TRUE(o.value("reason").isNull()) << o.value("reason").toString().toStdString();
        else
            EXPECT_TRUE(o.value("reason").toString().startsWith(text::decode(row.cause)))
                << o.value("reason").toString().toStdString();
        // The default of 0 makes a null status pass only for a row whose status is 0.
        EXPECT_EQ(o.value("status").toInt(0), row.status);
        // The tries count must match the table row for row.
        EXPECT_EQ(o.value("tries").toInt(), row.tries);
    }
}

}  // namespace
}  // namespace tq::cli
