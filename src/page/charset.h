#pragma once
// Which character set a fetched page is written in, decided the way a browser decides it, and
// the UTF-8 form of our own code page 936 texts. No widgets, no network.
#include <string>
#include <string_view>

namespace tq::check {

// How a page is searched: UTF-8 pages by plain byte comparison against the feature's UTF-8
// form; every other page (GBK, GB2312, GB18030, any other or undecidable character set) by the
// code page 936 stepping search with the feature's own bytes.
enum class PageEncoding { Utf8, Gbk };

// In this order: a byte-order mark; the charset parameter of `contentType` (the value of the
// response's Content-Type header, empty when it had none); a <meta charset> or <meta
// http-equiv="Content-Type"> in the first 1,024 bytes; otherwise Utf8 when the page is valid
// UTF-8 and Gbk when it is not. A charset name that names no encoding at all is passed over, as
// browsers do; any other name than UTF-8's decides Gbk.
//
// `page` is the page text (up to its first zero byte). A UTF-16 page keeps no more than a byte
// or two of its text there, so its byte-order mark or label decides Gbk: the stepping search
// over those few bytes, which holds nothing of the page's words either way.
PageEncoding pageEncoding(std::string_view page, std::string_view contentType);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF). A sequence cut off by the end of the bytes still counts: a body that broke off
// mid-character is no less UTF-8.
bool isValidUtf8(std::string_view bytes);

// The UTF-8 form of a code page 936 text: every character the code page defines becomes its
// UTF-8 bytes; a byte that is no character of the code page (a lone lead byte, an undefined
// pair) stays as that byte, so nothing is lost or invented.
std::string gbkToUtf8(std::string_view text);

}  // namespace tq::check
