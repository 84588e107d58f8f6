#include "ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <deque>

#include "text/cp936.h"

namespace tq::ui {

namespace {

constexpr char16_t kOkCaption[] = u"确定";
constexpr char16_t kCancelCaption[] = u"取消";
constexpr char16_t kFilter[] = u"文本文件(*.txt)";

// Only the window thread opens boxes, so the seam needs no lock.
struct Seam {
    std::deque<bool> answers;
    bool hasFileName = false;
    std::optional<QString> fileName;
    std::vector<std::string> answeredTexts;
};

Seam& seam() {
    static Seam s;
    return s;
}

std::optional<bool> takeAnswer(const std::string& text) {
    Seam& s = seam();
    if (s.answers.empty())
        return std::nullopt;
    bool answer = s.answers.front();
    s.answers.pop_front();
    s.answeredTexts.push_back(text);
    return answer;
}

// No owner window: the box blocks input to every window of the program while it is open, and
// the window thread keeps serving workers from inside its modal loop.
bool runBox(QMessageBox::Icon icon, const char16_t* title, const std::string& text,
            bool withCancel) {
    QMessageBox box;
    box.setIcon(icon);
    box.setWindowTitle(QString::fromUtf16(title));
    box.setText(text::decode(text));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    QAbstractButton* ok = box.addButton(QMessageBox::Ok);
    ok->setText(QString::fromUtf16(kOkCaption));
    box.setDefaultButton(QMessageBox::Ok);
    if (withCancel) {
        QAbstractButton* cancel = box.addButton(QMessageBox::Cancel);
        cancel->setText(QString::fromUtf16(kCancelCaption));
        box.setEscapeButton(cancel);  // Esc and the close box answer no
    } else {
        box.setEscapeButton(ok);
    }
    // QMessageBox fixes its own size from its layout when shown, so the least width goes to the
    // layout: an empty row below the others that spans the whole box.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QMargins margins = grid->contentsMargins();
        const int least =
            Dialogs::minimumBoxWidth(box.windowTitle()) - margins.left() - margins.right();
        grid->addItem(new QSpacerItem(least, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
    return box.clickedButton() == ok;
}

}  // namespace

void Dialogs::notice(const std::string& text) {
    if (takeAnswer(text))
        return;
    runBox(QMessageBox::NoIcon, kNoticeTitle, text, false);
}

bool Dialogs::question(const std::string& text) {
    if (std::optional<bool> answer = takeAnswer(text))
        return *answer;
    return runBox(QMessageBox::Question, kQuestionTitle, text, true);
}

int Dialogs::minimumBoxWidth(const QString& title) {
    // The window manager draws the title in a font of its own, beside the window icon and up to
    // three buttons, and tells us neither. So: the title in the application font made bold, as
    // title bars draw it, and room for three buttons on each side, since many desktops centre
    // the title; a button takes about a line of text plus its margins.
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int button = metrics.height() + 8;
    const int fromFont = metrics.horizontalAdvance(title) + 6 * button + metrics.height();
    // Title bars draw their buttons at a size of their own, often larger than the text calls
    // for (24 to 32 pixels on the common desktops): 240 pixels leave room for them around a
    // short title even when the application font is small.
    constexpr int kFloor = 240;
    return std::max(kFloor, fromFont);
}

void Dialogs::setNextAnswer(bool answer) {
    seam().answers.push_back(answer);
}

void Dialogs::setNextFileName(std::optional<QString> fileName) {
    seam().hasFileName = true;
    seam().fileName = std::move(fileName);
}

std::vector<std::string> Dialogs::takeAnsweredTexts() {
    return std::exchange(seam().answeredTexts, {});
}

void Dialogs::resetSeam() {
    seam() = Seam{};
}

OpenDialog::OpenDialog(QObject* parent) : QObject(parent) {}

QString OpenDialog::filterText() {
    return QString::fromUtf16(kFilter);
}

std::optional<QString> OpenDialog::choose() {
    std::optional<QString> chosen;
    Seam& s = seam();
    if (s.hasFileName) {
        s.hasFileName = false;
        chosen = std::exchange(s.fileName, std::nullopt);
    } else {
        // Qt's own dialog rather than the desktop's, so the application style reaches it.
        QFileDialog dialog(qobject_cast<QWidget*>(parent()));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(filterText());
        // The entry's text merely looks like a pattern: it brings none of its own, so every
        // file of the folder is listed.
        if (auto* model = dialog.findChild<QFileSystemModel*>())
            model->setNameFilters({});
        if (!fileName_.isEmpty())
            dialog.selectFile(fileName_);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (chosen)
        fileName_ = *chosen;
    return chosen;
}

}  // namespace tq::ui
