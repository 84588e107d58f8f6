#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace tq::ui {

namespace {

constexpr char kCatalogue[] = "qtbase_zh_CN";

}  // namespace

bool installQtTranslations() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    // Owned by the application: it goes with it, and a later application gets its own.
    static QPointer<QTranslator> installed;
    if (installed && installed->parent() == application)
        return true;
    auto* translator = new QTranslator(application);
    translator->setObjectName(QLatin1String(kCatalogue));
    if (!translator->load(QLatin1String(kCatalogue),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

}  // namespace tq::ui
