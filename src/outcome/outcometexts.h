/*
 * Each word and phrase an outcome is told in is held here as a string constant, made from UTF-16
 * by detail::cp936 once at program start. Being inline variables, each is one object in the whole
 * program, so transferCause can hand out their addresses and outcomeOf can compare a cause by
 * pointer or by ends_with. The verdict words head describe and countText, the kCause words are
 * joined into Outcome::cause by addCause with "; ", and the kWord pieces build the lines of
 * describe around numbers and addresses. All stay code page 936 bytes until describe converts the
 * text it builds.
 */
#pragma once
// Words the outcome of a check is told in, kept as code page 936 bytes like every text the
// program writes, converted once when the program is loaded. The causes are plain words
// for the user; the technical detail (libcurl's own text, its code) follows them apart.

#include <string>

#include "outcome/texts.h"

namespace tq::check::outcometexts {

// The three verdict words: the first word of every describe text and the labels of countText.
inline const std::string kVerdictPresent = detail::cp936(u"存在");
inline const std::string kVerdictGone = detail::cp936(u"掉了");
inline const std::string kVerdictUnreachable = detail::cp936(u"无法访问");
inline const std::string kCauseEmptyAddress = detail::cp936(u"地址为空");
inline const std::string kCauseNoScheme = detail::cp936(u"地址缺少 http:// 或 https://");
inline const std::string kCauseOtherScheme = detail::cp936(u"只能检测 http:// 或 https:// 地址");
inline const std::string kCauseBadHost = detail::cp936(u"地址的主机名无法解析");
inline const std::string kCauseBadPort = detail::cp936(u"地址的端口无法解析");
inline const std::string kCauseLongPath = detail::cp936(u"地址的路径过长");
inline const std::string kCauseLongCredentials = detail::cp936(u"地址中的用户名或密码过长");
inline const std::string kCauseNoClient = detail::cp936(u"无法启动网络连接");
inline const std::string kCauseNameNotResolved = detail::cp936(u"域名无法解析");
inline const std::string kCauseProxyNotResolved = detail::cp936(u"代理服务器的名称无法解析");
inline const std::string kCauseRefused = detail::cp936(u"连接被拒绝");
inline const std::string kCauseConnectTimeout = detail::cp936(u"连接超时");
// The number of seconds is part of the fixed words; nothing here reads it from a setting.
inline const std::string kCauseStall = detail::cp936(u"超过 60 秒没有收到数据");
inline const std::string kCauseTimeLimit = detail::cp936(u"达到下载时间上限");
inline const std::string kCauseCertExpired = detail::cp936(u"安全证书已过期");
inline const std::string kCauseCertSelfSigned = detail::cp936(u"安全证书是自签名的");
inline const std::string kCauseCertWrongName = detail::cp936(u"安全证书与网站名称不符");
inline const std::string kCauseCertUnknownIssuer = detail::cp936(u"安全证书的颁发者不受信任");
inline const std::string kCauseTls = detail::cp936(u"安全连接(TLS)失败");
inline const std::string kCauseTooManyRedirects = detail::cp936(u"重定向次数过多");
inline const std::string kCauseBadRedirect = detail::cp936(u"重定向的目标地址无效");
// outcomeOf tests for these words with ends_with to append the kept byte count after them.
inline const std::string kCauseBroken = detail::cp936(u"连接中途断开");
// Both compressed-data causes are compared by address in outcomeOf, so the detail line can name
// Content-Encoding instead of libcurl's text.
inline const std::string kCauseCompressedCut = detail::cp936(u"压缩的页面数据中途中断");
inline const std::string kCauseCompressedCorrupt = detail::cp936(u"压缩的页面数据已损坏");
// Added when the page text ends at a zero byte before the page does.
inline const std::string kCauseZeroByte = detail::cp936(u"页面在零字节处截断");
inline const std::string kCauseCompressed = detail::cp936(u"页面经过压缩, 无法解开");
// The size in these words is fixed text, told when the fetch marked the body truncated.
inline const std::string kCauseTooLarge = detail::cp936(u"页面超过 256 MiB, 只检测了前面部分");
inline const std::string kCauseOutOfMemory = detail::cp936(u"内存不足");
inline const std::string kCauseHttpError = detail::cp936(u"服务器返回错误状态");
inline const std::string kCauseLogin = detail::cp936(u"需要用户名和密码");
// Unlike the login, too-many-requests and HTTP-error words, this one already carries its status,
// so statusCause appends no " (HTTP n)" to it.
inline const std::string kCauseForbidden = detail::cp936(u"服务器拒绝访问 (HTTP 403)");
inline const std::string kCauseTooManyRequests = detail::cp936(u"访问过于频繁, 服务器暂不响应");
inline const std::string kCauseChallenge = detail::cp936(u"被网站的访问防护拦截");
// outcomeOf writes these two around the server's Retry-After seconds: the first words, the number,
// then kCauseRetryNotWaited.
inline const std::string kCauseRetryAfter = detail::cp936(u"服务器要求");
inline const std::string kCauseRetryNotWaited = detail::cp936(u"秒后再试, 超过 60 秒, 没有再试");
// kWordTries and kWordTimes enclose the try count in describe, told only when there was more than
// one.
inline const std::string kWordTries = detail::cp936(u"已检测");
inline const std::string kWordTimes = detail::cp936(u"次");
inline const std::string kCauseFailed = detail::cp936(u"下载失败");
// Followed by a byte count and kWordBytes after a broken or badly compressed transfer.
inline const std::string kWordKept = detail::cp936(u"已保留");
inline const std::string kWordBytes = detail::cp936(u"字节");
inline const std::string kWordMs = detail::cp936(u"毫秒");
inline const std::string kWordRedirects = detail::cp936(u"次重定向");
inline const std::string kWordFinalAddress = detail::cp936(u"最终地址");
inline const std::string kWordPosition = detail::cp936(u"位置");
inline const std::string kWordLink = detail::cp936(u"链接");
inline const std::string kWordInComment = detail::cp936(u"位于 HTML 注释中");
inline const std::string kWordInScript = detail::cp936(u"位于 <script> 中");
inline const std::string kWordInStyle = detail::cp936(u"位于 <style> 中");
inline const std::string kWordInNoscript = detail::cp936(u"位于 <noscript> 中");
inline const std::string kWordInTitle = detail::cp936(u"位于 <title> 中");
inline const std::string kWordInTextarea = detail::cp936(u"位于 <textarea> 中");
inline const std::string kWordInTag = detail::cp936(u"位于其他元素的标签中");
inline const std::string kWordPage = detail::cp936(u"页面");
// Joins items on one line in describe and countText; it carries its own blanks around the dot.
inline const std::string kWordSeparator = detail::cp936(u" · ");

}  // namespace tq::check::outcometexts
