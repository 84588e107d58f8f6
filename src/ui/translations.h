#pragma once
// Qt's own texts in Chinese, like every other text of the window.

namespace tq::ui {

// Loads Qt's Simplified Chinese catalogue (qtbase_zh_CN, from Qt's translations folder) onto the
// application, so that the texts Qt supplies itself (the open dialog's labels and buttons, the
// edit boxes' context menus) read in Chinese like the rest of the program. The catalogue is
// Chinese whatever the user's locale: the program's own texts are fixed Chinese, and a dialog
// in another language would sit oddly among them. Without the file Qt stays in English and the
// program goes on. Needs the application object; a second call loads nothing more. True when
// the catalogue is in force.
bool installQtTranslations();

}  // namespace tq::ui
