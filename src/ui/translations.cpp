#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tq::ui {

namespace {

constexpr char kCatalogue[] = "qtbase_zh_CN";

}  // namespace

bool installQtTranslations() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    if (application->findChild<QTranslator*>(QLatin1String(kCatalogue), Qt::FindDirectChildrenOnly))
        return true;
    auto* translator = new QTranslator(application);
    translator->setObjectName(QLatin1String(kCatalogue));
    if (!translator->load(QLatin1String(kCatalogue),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace tq::ui
