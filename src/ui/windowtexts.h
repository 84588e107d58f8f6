/*
 * Holds every caption, tip, status line and usage line of the main window as a UTF-16 constant;
 * being inline constexpr, each file that includes the header shares one definition, and no text is
 * built at run time.
 */
#pragma once
// The main window's own texts. They go to Qt as they stand; a label that keeps its text as
// code page 936 bytes gets them through text::encode.

namespace tq::ui::texts {

inline constexpr char16_t kTitle[] = u"TessmoorQuarvelV1.0 ";  // ends with a blank
inline constexpr char16_t kTabAddress[] = u"需要监控的地址";
inline constexpr char16_t kTabAddressTip[] = u"这里填写需要被监控的外链地址";
inline constexpr char16_t kTabCheck[] = u"地址检测页面";
inline constexpr char16_t kTabCheckTip[] = u"这里是检测页面";
inline constexpr char16_t kTabUsage[] = u"用途说明";
inline constexpr char16_t kMoreTools[] = u"→→→查看更多SEO优化小工具";
inline constexpr char16_t kMonitoredLabel[] = u"被监控的地址：";
inline constexpr char16_t kCountCaption[] = u"地址个数：";
inline constexpr char16_t kCountButton[] = u"统计地址个数";
inline constexpr char16_t kImportButton[] = u"导入地址";
inline constexpr char16_t kClearButton[] = u"清空地址";
inline constexpr char16_t kCopyButton[] = u"复制地址";
inline constexpr char16_t kSaveButton[] = u"保存配置";
inline constexpr char16_t kStartButton[] = u"开始检测";
inline constexpr char16_t kStopButton[] = u"停止检测";
inline constexpr char16_t kClearResultsButton[] = u"清空结果";
inline constexpr char16_t kFeatureLabel[] = u"特征字符串：";
inline constexpr char16_t kOnlyGoneBox[] = u"只列出掉了的链接";
inline constexpr char16_t kStatusCaption[] = u"检测状态：";
// The status line's text before any check has run.
inline constexpr char16_t kStatusStart[] = u"未检测...";
inline constexpr char16_t kResultsCaption[] = u"检测结果：";
// The three result marks are written into this text itself, so it must be kept in step with
// whatever shows the results.
inline constexpr char16_t kUsageIntro[] =
    u"本工具监控外链和网页文字是否还在: 外链存在!√√√, 外链掉了×××, 无法访问!???。";
inline constexpr char16_t kUsageHoverTellsWhy[] = u"鼠标停在结果上可见原因。";
inline constexpr char16_t kUsage1[] =
    u"1.可以监控所有单向连接是否被去掉。比如。购买的连接，或者其他类型的连接。";
// Two adjacent literals that the compiler joins into one string; the break is only for line length
// and adds no blank.
inline constexpr char16_t kUsage2[] =
    u"2.可以监控网页源码中某些特定字符是否还存在。比如广告,帖子,"
    u"等等。可以最快时间知道自己的广告或者帖子等是否被删除了,或者监控自己的帖子是否沉掉了。";
inline constexpr char16_t kUsage3[] = u"3.软件直接读取网页源码可以直接监控源码中是否有黑连接等等。";

}  // namespace tq::ui::texts
