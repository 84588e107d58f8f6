#include "ui/controller.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <mutex>
#include <vector>

#include "app/folder.h"
#include "app/thread.h"
#include "app/timer.h"
#include "history/history.h"
#include "pass/passlabels.h"
#include "pass/split.h"
#include "settings/settings.h"
#include "text/cp936.h"
#include "ui/boxtext.h"
#include "ui/controlnames.h"
#include "ui/dialogs.h"
#include "ui/outcomes.h"
#include "ui/skin/olivestyle.h"

namespace tq::ui {

namespace {

// Appended to the count; the label keeps code page 936 bytes.
constexpr char16_t kCountSuffix[] = u" 个";
constexpr char16_t kClearAddressesQuestion[] = u"确定要清空所有地址吗?";
constexpr char16_t kClearResultsQuestion[] = u"确定要清空所有检测结果吗?";
constexpr char16_t kCopiedNotice[] = u"已复制到剪贴板";

std::string cp936(const char16_t* text) {
    return text::encode(QStringView(text));
}

// Where the settings files live, and the history beside them.
std::string settingsFolder() {
    return app::dataFolder();
}

}  // namespace

// What a check reads and what the window makes of the pass. Workers read the inputs from a
// snapshot the window thread keeps; their writes come through the pass's deliver step, run here
// at most once a frame, so that a fast pass paints the labels and the results box once per frame
// instead of once per check.
class Controller::Fields : public check::PassFrontEnd, public check::PassEvents {
public:
    explicit Fields(Controller& c)
        : c_(c),
          outcomes_(new ResultOutcomes(c.c_.resultsBox, c.c_.progressLabel)),
          labels_([this](std::string_view text) { setLabelText(c_.c_.statusLabel, text); },
                  [this](std::string_view text) { setLabelText(c_.c_.progressLabel, text); }) {
        frame_.setSingleShot(true);
        QObject::connect(&frame_, &QTimer::timeout, &c, [this] { runFrame(); });
    }

    std::shared_ptr<const check::Inputs> inputs() override {
        if (QThread::currentThread() == c_.thread() && stale_)
            refresh();
        std::lock_guard lock(mutex_);
        return inputs_;
    }
    void post(std::function<void()> work) override {
        app::postToWindowThread(c_, [this, work = std::move(work)]() mutable {
            due_.push_back(std::move(work));
            if (!frame_.isActive())
                frame_.start(untilNextFrame());
        });
    }
    void hurry() override {
        app::postToWindowThread(c_, [this] {
            // Behind the posts that came before it: the frame that shows them runs at once.
            if (!due_.empty())
                frame_.start(0);
        });
    }

    // The labels first, then the count on the progress label's tooltip.
    void passStarted() override {
        labels_.passStarted();
        outcomes_->passStarted();
    }
    void noChainStarted() override {
        labels_.noChainStarted();
        outcomes_->passEnded();
    }
    void checking(std::string_view address) override { labels_.checking(address); }
    void completed() override {
        labels_.completed();
        outcomes_->passEnded();
    }
    void stopped() override {
        labels_.stopped();
        outcomes_->passEnded();
    }
    void checked(std::string_view lines, const std::vector<check::CheckResult>& results) override {
        {
            std::lock_guard lock(mutex_);
            if (inputs_)
                outcomes_->setFeature(inputs_->feature.gbk());
        }
        outcomes_->append(lines, results);
    }
    ResultOutcomes& outcomes() { return *outcomes_; }

    // An input box changed. The snapshot follows at once while checks may read it; otherwise
    // it is taken when next asked for, so typing into a long idle list costs no re-read.
    void changed(bool list) {
        listStale_ = listStale_ || list;
        stale_ = true;
        if (c_.pass_ && c_.pass_->running())
            refresh();
    }
    std::shared_ptr<const check::AddressList> list() {
        if (listStale_)
            refresh();
        return list_;
    }

private:
    static constexpr std::chrono::milliseconds kFrame{16};

    void refresh() {
        auto next = std::make_shared<check::Inputs>();
        if (listStale_ || !list_)
            list_ = std::make_shared<const check::AddressList>(boxText(c_.c_.addressBox));
        next->list = list_;
        next->feature = check::PreparedFeature(boxText(c_.c_.featureBox));
        // A partially checked box reads as not checked.
        next->onlyDropped = c_.c_.onlyDropped->checkState() == Qt::Checked;
        listStale_ = false;
        stale_ = false;
        std::lock_guard lock(mutex_);
        inputs_ = std::move(next);
    }
    std::chrono::milliseconds untilNextFrame() const {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - lastFrame_);
        return since >= kFrame ? std::chrono::milliseconds(0) : kFrame - since;
    }
    void runFrame() {
        lastFrame_ = std::chrono::steady_clock::now();
        std::vector<std::function<void()>> due;
        due.swap(due_);
        for (auto& work : due)
            work();
    }

    Controller& c_;
    ResultOutcomes* outcomes_;  // owned by the results box
    check::PassLabels labels_;
    // Window thread only.
    bool stale_ = true;
    bool listStale_ = true;
    std::shared_ptr<const check::AddressList> list_;
    QTimer frame_;
    std::chrono::steady_clock::time_point lastFrame_;
    std::vector<std::function<void()>> due_;
    // Read by workers.
    std::mutex mutex_;
    std::shared_ptr<const check::Inputs> inputs_;
};

// What the settings commands need; they run on the window thread already.
class Controller::SettingsAccess : public settings::SettingsWindow {
public:
    explicit SettingsAccess(Controller& c) : c_(c) {}

    std::string addressList() override { return *c_.addressListNow(); }
    void setAddressList(const std::string& text) override { setBoxText(c_.c_.addressBox, text); }
    std::string featureString() override { return boxText(c_.c_.featureBox); }
    void setFeatureString(const std::string& text) override { setBoxText(c_.c_.featureBox, text); }
    void processPendingEvents() override { app::processPendingEvents(); }
    void notice(const std::string& text) override { Dialogs::notice(text); }
    bool question(const std::string& text) override { return Dialogs::question(text); }
    std::optional<std::string> chooseImportFile() override {
        std::optional<QString> path = c_.openDialog_->choose();
        if (!path)
            return std::nullopt;
        // A path is the file system's name for the file, not a text of the program.
        QByteArray name = QFile::encodeName(*path);
        return std::string(name.constData(), std::size_t(name.size()));
    }

private:
    Controller& c_;
};

std::unique_ptr<Controller> Controller::bind(MainWindow& window, check::FetchPage fetch) {
    return std::unique_ptr<Controller>(new Controller(window, std::move(fetch)));
}

Controller::Controller(MainWindow& window, check::FetchPage fetch)
    : c_(window.controls()),
      timer_(new app::CheckTimer(this)),
      openDialog_(new OpenDialog(&window)),
      fields_(std::make_unique<Fields>(*this)),
      settings_(std::make_unique<SettingsAccess>(*this)),
      settingsFiles_(std::make_unique<settings::SettingsFiles>(settingsFolder())),
      pass_(std::make_unique<check::CheckPass>(*fields_, *fields_, std::move(fetch))) {
    timer_->setObjectName(names::qt(names::kCheckTimer));
    openDialog_->setObjectName(names::qt(names::kOpenDialog));
    connectCommands();
}

Controller::~Controller() = default;

check::PassFrontEnd& Controller::fields() {
    return *fields_;
}

void Controller::connectCommands() {
    connect(c_.addressBox->document(), &QTextDocument::contentsChanged, this,
            [this] { fields_->changed(true); });
    connect(c_.featureBox, &QLineEdit::textChanged, this, [this] { fields_->changed(false); });
    connect(c_.onlyDropped, &QCheckBox::stateChanged, this, [this] { fields_->changed(false); });
    connect(c_.count, &QPushButton::clicked, this, &Controller::countAddresses);
    connect(c_.import, &QPushButton::clicked, this, &Controller::importAddresses);
    connect(c_.clearAddresses, &QPushButton::clicked, this, &Controller::clearAddresses);
    connect(c_.copy, &QPushButton::clicked, this, &Controller::copyAddresses);
    connect(c_.saveOnAddressTab, &QPushButton::clicked, this, &Controller::saveSettings);
    connect(c_.start, &QPushButton::clicked, this, &Controller::start);
    connect(c_.stop, &QPushButton::clicked, this, &Controller::stop);
    connect(c_.clearResults, &QPushButton::clicked, this, &Controller::clearResults);
    connect(c_.saveOnCheckTab, &QPushButton::clicked, this, &Controller::saveSettings);
    connect(timer_, &app::CheckTimer::tick, this, [this] { pass_->start(); });
}

std::shared_ptr<const std::string> Controller::addressListNow() {
    std::shared_ptr<const check::AddressList> list = fields_->list();
    return {list, &list->text()};
}

void Controller::windowCreated() {
    skin::applySkin();
    settingsFiles_->load(*settings_);
    // Opened on a thread of its own when the first check comes: start-up does not wait for it.
    // An installed program's data folder may not be there yet; the history needs it before the
    // first save does.
    app::makeFolder(settingsFolder());
    fields_->outcomes().setHistory(history::pathIn(settingsFolder()));
}

void Controller::windowShown() {
    QTimer::singleShot(0, this, [this] { settingsFiles_->noticeUnreadFiles(*settings_); });
}

void Controller::finishHistory() {
    fields_->outcomes().finishHistory();
}

void Controller::countAddresses() {
    std::shared_ptr<const std::string> list = addressListNow();
    std::string text = std::to_string(check::splitAddressList(*list).size()) + cp936(kCountSuffix);
    setLabelText(c_.countLabel, text);
}

void Controller::importAddresses() {
    settings::importAddresses(*settings_);
}

void Controller::clearAddresses() {
    if (Dialogs::question(cp936(kClearAddressesQuestion)))
        setBoxText(c_.addressBox, "");
}

void Controller::copyAddresses() {
    // Plain text, CR LF between lines as in the box; it replaces what the clipboard held, and
    // an empty list leaves an empty text there. A clipboard that cannot be written is silent.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text::decode(*addressListNow()));
    Dialogs::notice(cp936(kCopiedNotice));
}

void Controller::saveSettings() {
    // An installed program's data folder is made at start; should it have gone since, it is made
    // again, and should that fail, the save names the files it could not write.
    app::makeFolder(settingsFolder());
    settingsFiles_->save(*settings_);
}

void Controller::start() {
    pass_->start();
}

void Controller::stop() {
    timer_->setPeriod(0);
    pass_->stop();
}

void Controller::clearResults() {
    if (Dialogs::question(cp936(kClearResultsQuestion)))
        fields_->outcomes().setText("");
}

}  // namespace tq::ui
