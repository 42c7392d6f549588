// no_display.cpp: --display none, a display that shows nothing. It takes no
// keys, so its pump sleeps until the show has ended: the signals' commands
// reach the show through the supervisor.
#include "frontend.h"

namespace monitor {
namespace {

class NoDisplay : public Display {
public:
    explicit NoDisplay(const std::atomic<bool>* ended) : ended_(ended) {}
    void show(const Frame&, const Status&) override {}
    Command pump() override {
        ended_->wait(false);
        return Command::none;
    }

private:
    const std::atomic<bool>* ended_;
};

}  // namespace

std::unique_ptr<Display> open_no_display(const std::atomic<bool>* ended) { return std::make_unique<NoDisplay>(ended); }

}  // namespace monitor
