// The loopback pages and windows the modes share.
#include "scale.h"

namespace tq::bench::scale {

tq::test::Action smallPage(const tq::test::Request& r) {
    const bool carries = !r.target.empty() && (r.target.back() - '0') % 2 == 1;
    std::string page =
        "<html><body>" + std::string(900, 'x') + (carries ? kFeature : "") + "</body>";
    return tq::test::Action::reply(tq::test::response(200, page));
}

QPlainTextEdit* resultsBoxOf(const tq::ui::MainWindow& window) {
    return window.controls().resultsBox;
}

// The loopback server lives in a child process, so that what it keeps (it records every
// request) stays out of the figures. Returns its port; `pid` is the process to end.
int startServerProcess(pid_t& pid) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(1);
    pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        tq::test::HttpServer server(smallPage);
        const int port = server.port();
        (void)!::write(fds[1], &port, sizeof port);
        char ignored;
        (void)!::read(fds[1], &ignored, 1);  // never answers: the parent's exit ends us
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    int port = 0;
    if (::read(fds[0], &port, sizeof port) != sizeof port)
        std::exit(1);
    return port;
}

std::string listOf(int n) {
    std::string list;
    for (int i = 0; i < n; ++i)
        list += "http://page.example/" + std::to_string(i) + "\r\n";
    return list;
}

const std::string kFixedPage = "<html><body>" + std::string(900, 'x') + kFeature + "</body>";

tq::check::FetchResult fixedPage(const std::string&, std::stop_token) {
    tq::check::FetchResult result;
    result.body = kFixedPage;
    return result;
}

// The program's window bound to `fetch` (by default one that answers every address at once
// with kFixedPage).
std::pair<tq::ui::MainWindow*, std::unique_ptr<tq::ui::Controller>> fixedPageWindow(
    const std::string& list, const std::string& feature, tq::check::FetchPage fetch) {
    auto* window = new tq::ui::MainWindow;  // lives to the end, as the program's does
    auto controller = tq::ui::Controller::bind(*window, std::move(fetch));
    tq::ui::setBoxText(window->controls().featureBox, feature);
    tq::ui::setBoxText(window->controls().addressBox, list);
    return {window, std::move(controller)};
}

}  // namespace tq::bench::scale
