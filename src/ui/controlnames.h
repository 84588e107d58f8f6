#pragma once
// The object name of every control of the main window, defined once: the window gives each
// control its name (screen readers and tests find it by that), and tests look controls up by
// these constants. The program itself reaches its controls through MainWindow::Controls, never
// by name.
#include <QString>

namespace tq::ui::names {

inline constexpr char16_t kTabs[] = u"高级选择夹1";
inline constexpr char16_t kCheckTimer[] = u"时钟1";
inline constexpr char16_t kOpenDialog[] = u"通用对话框1";

// The address tab.
inline constexpr char16_t kAddressTabLink[] = u"超级链接框2";
inline constexpr char16_t kAddressCaption[] = u"透明标签4";
inline constexpr char16_t kAddressBox[] = u"编辑框1";
inline constexpr char16_t kCountCaption[] = u"透明标签1";
inline constexpr char16_t kCountLabel[] = u"透明标签2";
inline constexpr char16_t kCountButton[] = u"按钮_统计地址个数";
inline constexpr char16_t kImportButton[] = u"按钮_统计地址个数1";
inline constexpr char16_t kClearAddressesButton[] = u"按钮_统计地址个数2";
inline constexpr char16_t kCopyButton[] = u"按钮_统计地址个数3";
inline constexpr char16_t kSaveOnAddressTabButton[] = u"按钮_保存配置";

// The check tab.
inline constexpr char16_t kCheckTabLink[] = u"超级链接框1";
inline constexpr char16_t kStartButton[] = u"按钮1";
inline constexpr char16_t kStopButton[] = u"按钮2";
inline constexpr char16_t kClearResultsButton[] = u"按钮3";
inline constexpr char16_t kSaveOnCheckTabButton[] = u"按钮4";
inline constexpr char16_t kFeatureBox[] = u"编辑框2";
inline constexpr char16_t kFeatureCaption[] = u"透明标签3";
inline constexpr char16_t kOnlyDroppedBox[] = u"选择框1";
inline constexpr char16_t kStatusCaption[] = u"透明标签6";
inline constexpr char16_t kStatusLabel[] = u"透明标签7";
inline constexpr char16_t kResultsCaption[] = u"透明标签5";
inline constexpr char16_t kProgressLabel[] = u"透明标签8";
inline constexpr char16_t kResultsBox[] = u"编辑框_检测结果";

// The usage tab.
inline constexpr char16_t kUsageTabLink[] = u"超级链接框4";
inline constexpr char16_t kUsageLabel[] = u"透明标签9";

inline QString qt(const char16_t* name) {
    return QString::fromUtf16(name);
}

}  // namespace tq::ui::names
