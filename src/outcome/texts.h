#pragma once
// Texts the check pass writes. They are spelled here as text; the program keeps them, as every
// text it writes, in code page 936 bytes, converted once when the program is loaded.
#include <string>

#include "text/cp936.h"

namespace tq::check {

// The publisher's web address: the completion message names it and the link labels open it.
inline constexpr char kPublisherUrl[] = "https://tessmoorquarvel.example/";

namespace detail {

inline std::string cp936(const char16_t* text) {
    return text::encode(QStringView(text));
}

}  // namespace detail

inline const std::string kPresentMarker = detail::cp936(u"----外链存在!√√√\r\n");
inline const std::string kGoneMarker = detail::cp936(u"----外链掉了×××\r\n");
// The page could not be judged: no answer, an error status, or a body that did not arrive whole.
inline const std::string kUnreachableMarker = detail::cp936(u"----无法访问!???\r\n");

// No blanks between the sentences and the address.
inline const std::string kCompletionMessage = detail::cp936(u"所有被监控地址已经全部检测完毕!") +
                                              kPublisherUrl + detail::cp936(u"感谢您的使用!");

inline const std::string kProgressRunning = detail::cp936(u"正在检测请稍等...");
inline const std::string kProgressStopped = detail::cp936(u"检测已停止");
// The pass could not start a single chain.
inline const std::string kNoChainStarted = detail::cp936(u"无法开始检测: 系统不能再创建线程");
inline const std::string kProgressDone = detail::cp936(u"全部被检测地址检测完毕!");

}  // namespace tq::check
