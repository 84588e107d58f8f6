#pragma once
// Code page 936 texts meet the terminal, JSON and UTF-8 files here. Everything the checks keep
// stays code page 936 bytes; these conversions happen only on the way in and out.
#include <optional>
#include <string>
#include <string_view>

namespace tq::cli {

// How the terminal (the locale's character set) wants its text. Only the GBK family is taken
// as it is; every other locale, the plain C locale included, gets UTF-8.
enum class Terminal { Utf8, Gbk };

// From nl_langinfo(CODESET); call setlocale(LC_ALL, "") first.
Terminal terminalOfLocale();
Terminal terminalOfCodeset(std::string_view codeset);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view bytes);

// Code page 936 text for the terminal. Bytes that are not valid code page 936 come out as U+FFFD
// in UTF-8; a GBK terminal gets the bytes unchanged.
std::string toTerminal(std::string_view cp936, Terminal terminal);
inline std::string toUtf8(std::string_view cp936) {
    return toTerminal(cp936, Terminal::Utf8);
}

// Appends `cp936` as a JSON string, quotes included. Each byte that is not valid code page 936
// becomes the escape \udcXX (XX the byte), as the lossless codec carries it, so a reader can
// give the exact bytes back.
void appendJsonString(std::string& out, std::string_view cp936);

// The two texts a check keeps in UTF-8 (a final address, a link's target): a JSON string, as
// appendJsonString writes one; for the terminal, as they are on a UTF-8 one, and on a GBK one in
// code page 936 with each character it lacks as its escaped UTF-8, as a browser would send it.
void appendJsonUtf8(std::string& out, std::string_view utf8);
std::string utf8ToTerminal(std::string_view utf8, Terminal terminal);

// What to do with a character that code page 936 cannot hold.
enum class Unmappable {
    // its UTF-8 bytes as %XX, as a browser sends them in an address; so is a no-break space,
    // which the code page would otherwise write as a blank
    PercentEncode,
    Fail,
};

// UTF-8 to code page 936; nullopt when a character has no form and `unmappable` is Fail.
// `utf8` must be valid UTF-8.
std::optional<std::string> utf8ToCp936(std::string_view utf8, Unmappable unmappable);

// The first character of valid UTF-8 `utf8` that code page 936 cannot hold, or empty.
std::string firstUnmappable(std::string_view utf8);

// True when stepping through `text` by characters (a byte >= 0x80 takes the next one with it)
// leaves the last byte waiting for a partner: such a text cannot be followed by CR LF without the
// CR being swallowed.
bool endsInsideCharacter(std::string_view text);

}  // namespace tq::cli
