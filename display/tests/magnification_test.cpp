/*
 * Tests the full-screen colour effect from both sides of its thread. The first fixture runs the
 * thread body directly and feeds it requests and messages by hand, which shows how it batches,
 * skips and ends. The second goes through the handle functions with a manual clock, so time-outs
 * are checked to the millisecond. In both, a request is queued first and the thread looks at the
 * queue only when a wake message arrives; each answer comes back through a one-shot channel that
 * can also time out or close.
 */
#include "windows/magnification.h"

#include <gtest/gtest.h>

#include "support/printers.h"

#include <cmath>
#include <future>
#include <limits>

#include "simulated/simulated_display_system.h"

namespace tawnlit {
namespace {

using namespace std::chrono_literals;
using magnification_detail::Closed;
using magnification_detail::OneShotReceiver;
using magnification_detail::TimedOut;
using simulated::ManualWaitClock;
using simulated::SimulatedMagnification;

constexpr std::uint32_t access_denied = 5;

// Polls in real time (briefly) until `ready` holds.
template <typename Ready>
bool eventually(Ready ready) {
    // The limit only keeps a broken test from hanging; the normal case returns at the first
    // successful check.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The matrix that changes nothing; the thread sets it as its last act before it ends.
ColorMatrix identity() { return build_color_matrix(1, 1, 1); }

TEST(BuildColorMatrixTest, PutsTheClampedGainsOnTheDiagonal) {
    const ColorMatrix m = build_color_matrix(0.8, 0.5, 0.2);
    for (std::size_t i = 0; i < m.size(); ++i) {
        SCOPED_TRACE(i);
        // The matrix is five by five and stored in one run, so the diagonal lies at multiples of
        // 6. Entries 18 and 24 stay 1 whatever the gains are.
        const float expected = i == 0    ? 0.8f
                               : i == 6  ? 0.5f
                               : i == 12 ? 0.2f
                               : (i == 18 || i == 24) ? 1.0f
                                                      : 0.0f;
        EXPECT_EQ(m[i], expected);
    }
    // NaN counts as 1, while finite values are clamped: 2.0 to 1 and -1.0 to 0. Infinities below
    // count as 1 with either sign, so minus infinity is not clamped to 0.
    const ColorMatrix odd = build_color_matrix(std::nan(""), 2.0, -1.0);
    EXPECT_EQ(odd[0], 1.0f);
    EXPECT_EQ(odd[6], 1.0f);
    EXPECT_EQ(odd[12], 0.0f);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(build_color_matrix(inf, -inf, 0.5), build_color_matrix(1, 1, 0.5));
}

// A thread API that only reports an error code and its text.
class ErrorTextThread final : public MagnificationThreadApi {
public:
    ErrorTextThread(std::uint32_t code, std::u16string text) : code_(code), text_(std::move(text)) {}
    std::uint32_t current_thread_id() override { return 1; }
    bool mag_initialize() override { return false; }
    bool mag_set_fullscreen_color_effect(const ColorMatrix&) override { return false; }
    void mag_uninitialize() override {}
    ThreadMessage get_message() override { return ThreadMessage::Quit; }
    void dispatch_message() override {}
    std::uint32_t last_error() override { return code_; }
    std::u16string format_message(std::uint32_t hresult) override {
        asked = hresult;
        return text_;
    }
    // Records the code that was passed to format_message, so that the conversion from the error
    // code can be checked apart from the text.
    std::uint32_t asked = 0;

private:
    std::uint32_t code_;
    std::u16string text_;
};

TEST(SystemErrorTextTest, AsksForTheHresultAndTrimsTrailingWhiteSpace) {
    ErrorTextThread thread(access_denied, u"Access is denied. \t\r\n\v\f");
    EXPECT_EQ(system_error_text(thread), "Access is denied.");
    // 0x80070000 combined with error code 5. Code 0 further down stays 0 and does not get that
    // prefix.
    EXPECT_EQ(thread.asked, 0x80070005u);

    ErrorTextThread none(0, u"");
    EXPECT_EQ(system_error_text(none), "");
    EXPECT_EQ(none.asked, 0u);

    // A code with the top bit set is already an HRESULT and passes through unchanged. Other codes
    // keep only their low 16 bits: 0x12345 becomes 0x2345 under 0x8007.
    EXPECT_EQ(hresult_from_win32(0x80004005u), 0x80004005u);
    EXPECT_EQ(hresult_from_win32(0x12345u), 0x80072345u);
}

// The thread body, driven message by message.
class MagnificationThreadTest : public testing::Test {
protected:
    MagnificationThreadTest() {
        auto [report_sender, report_receiver] =
            magnification_detail::one_shot<std::expected<std::uint32_t, std::string>>();
        thread_ = std::thread([this, sender = std::move(report_sender)]() mutable {
            magnification_thread_main(*sim_, requests_, std::move(sender));
        });
        // Waits until the thread has reported its id. Messages are posted to that id, so a test
        // body must not start before it is known.
        auto report = report_receiver.receive_until(real_clock_, real_clock_.now() + 10s);
        const auto* id = std::get_if<std::expected<std::uint32_t, std::string>>(&report);
        EXPECT_TRUE(id != nullptr && id->has_value());
        thread_id_ = id != nullptr && id->has_value() ? **id : 0;
    }
    ~MagnificationThreadTest() override {
        // The queue is closed before the wake. The other way round, the thread could wake, find
        // the queue still open and wait again, and the join would never return.
        requests_->release_sender();
        sim_->post(thread_id_, ThreadMessage::Wake);
        thread_.join();
    }

    OneShotReceiver<MagnificationAnswer> queue(const ColorMatrix& matrix) {
        auto [sender, receiver] = magnification_detail::one_shot<MagnificationAnswer>();
        // Only queues; the thread does not look until wake is called. This lets a test put several
        // requests into one batch.
        EXPECT_TRUE(requests_->send({.kind = MagnificationRequest::Kind::Apply,
                                     .matrix = matrix,
                                     .reply = std::move(sender)}));
        return std::move(receiver);
    }
    void queue_stop() {
        EXPECT_TRUE(requests_->send({.kind = MagnificationRequest::Kind::Stop, .matrix = {}, .reply = {}}));
    }
    void wake() { sim_->post(thread_id_, ThreadMessage::Wake); }
    std::variant<MagnificationAnswer, TimedOut, Closed> answer(OneShotReceiver<MagnificationAnswer>& r) {
        return r.receive_until(real_clock_, real_clock_.now() + 10s);
    }
    static bool succeeded(const std::variant<MagnificationAnswer, TimedOut, Closed>& a) {
        // Needs an answer that came in time and also reports success; a time-out, a closed channel
        // or a refusal gives false.
        const auto* answer = std::get_if<MagnificationAnswer>(&a);
        return answer != nullptr && answer->has_value();
    }

    std::shared_ptr<SimulatedMagnification> sim_ = std::make_shared<SimulatedMagnification>();
    std::shared_ptr<MagnificationRequests> requests_ = std::make_shared<MagnificationRequests>();
    SteadyWaitClock real_clock_;
    // Must be joinable when the fixture ends, because the destructor joins it without asking.
    std::thread thread_;
    std::uint32_t thread_id_ = 0;
};

TEST_F(MagnificationThreadTest, AppliesOnlyTheNewestOfQueuedRequestsAndAnswersEach) {
    auto first = queue(build_color_matrix(0.9, 0.8, 0.7));
    auto second = queue(build_color_matrix(0.5, 0.4, 0.3));
    wake();
    EXPECT_TRUE(succeeded(answer(first)));
    EXPECT_TRUE(succeeded(answer(second)));
    // One wake takes both requests. Only the later matrix reaches the system, yet the earlier
    // caller also gets a success.
    EXPECT_EQ(sim_->effects(), std::vector<ColorMatrix>{build_color_matrix(0.5, 0.4, 0.3)});
}

TEST_F(MagnificationThreadTest, TheMatrixInEffectIsNotSetAgain) {
    for (int i = 0; i < 3; ++i) {
        auto reply = queue(build_color_matrix(0.9, 0.8, 0.7));
        wake();
        EXPECT_TRUE(succeeded(answer(reply)));
    }
    // A request for the matrix already in effect is answered without a call into the system.
    EXPECT_EQ(sim_->effects().size(), 1u);
}

TEST_F(MagnificationThreadTest, ARefusedMatrixIsAnsweredToEveryCallerAndTriedAgainLater) {
    sim_->refuse_effects(access_denied);
    auto first = queue(build_color_matrix(0.9, 0.8, 0.7));
    auto second = queue(build_color_matrix(0.9, 0.8, 0.7));
    wake();
    for (auto* reply : {&first, &second}) {
        const auto a = answer(*reply);
        ASSERT_TRUE(std::holds_alternative<MagnificationAnswer>(a));
        EXPECT_EQ(std::get<MagnificationAnswer>(a).error(),
                  "Windows refused the full-screen color effect (Access is denied.)");
    }
    sim_->refuse_effects(std::nullopt);
    auto again = queue(build_color_matrix(0.9, 0.8, 0.7));
    wake();
    EXPECT_TRUE(succeeded(answer(again)));
    // Refused attempts are counted here too: one for the first batch, one for the retry. A refused
    // matrix must not be remembered as the one in effect, or the retry would be skipped.
    EXPECT_EQ(sim_->effects().size(), 2u);
}

TEST_F(MagnificationThreadTest, AStopAfterAnApplyHandlesTheApplyThenPutsTheIdentityBack) {
    auto reply = queue(build_color_matrix(0.5, 0.5, 0.5));
    queue_stop();
    // Queued behind the stop, so it is never applied. Its caller sees a closed channel rather than
    // waiting for its time-out.
    auto behind = queue(build_color_matrix(0.1, 0.1, 0.1));
    wake();
    EXPECT_TRUE(succeeded(answer(reply)));
    EXPECT_TRUE(std::holds_alternative<Closed>(answer(behind)));
    thread_.join();
    // An empty thread takes the place of the joined one, so that the destructor's join has
    // something joinable; joining twice would throw.
    thread_ = std::thread([] {});
    EXPECT_EQ(sim_->effects(),
              (std::vector<ColorMatrix>{build_color_matrix(0.5, 0.5, 0.5), identity()}));
    EXPECT_EQ(sim_->uninitializations(), 1);
    // Sending fails once the thread has ended, which is how callers learn that it is gone.
    EXPECT_FALSE(requests_->send({.kind = MagnificationRequest::Kind::Stop, .matrix = {}, .reply = {}}));
}

TEST_F(MagnificationThreadTest, OtherMessagesDoNotTakeRequests) {
    auto reply = queue(build_color_matrix(0.5, 0.5, 0.5));
    sim_->post(thread_id_, ThreadMessage::Other);
    // The check for no effects means something only after the thread has handled the message.
    ASSERT_TRUE(eventually([&] { return sim_->dispatched() == 1; }));
    EXPECT_TRUE(sim_->effects().empty());
    // A deadline of now looks once and does not wait.
    EXPECT_TRUE(std::holds_alternative<TimedOut>(reply.receive_until(real_clock_, real_clock_.now())));
    wake();
    EXPECT_TRUE(succeeded(answer(reply)));
}

TEST_F(MagnificationThreadTest, QuitEndsTheThreadWithTheIdentity) {
    sim_->post(thread_id_, ThreadMessage::Quit);
    thread_.join();
    thread_ = std::thread([] {});
    // The identity is set on the way out even though no other matrix was applied.
    EXPECT_EQ(sim_->effects(), std::vector<ColorMatrix>{identity()});
    EXPECT_EQ(sim_->uninitializations(), 1);
}

// The handle side: start, requests with their time-outs, stop.
class MagnificationHandleTest : public testing::Test {
protected:
    ~MagnificationHandleTest() override {
        // Ends threads that a test left stalled or abandoned, so that the count below reaches
        // zero.
        sim_->shut_down();
        EXPECT_EQ(sim_->running_threads(), 0);
    }
    MagnificationHandle start() {
        auto handle = start_magnification(sim_, clock_);
        EXPECT_TRUE(handle.has_value()) << (handle ? "" : handle.error());
        return std::move(*handle);
    }

    std::shared_ptr<SimulatedMagnification> sim_ = std::make_shared<SimulatedMagnification>();
    // Time moves only through advance, so time-outs of seconds cost no real time and can be met
    // exactly.
    std::shared_ptr<ManualWaitClock> clock_ = std::make_shared<ManualWaitClock>();
};

TEST_F(MagnificationHandleTest, ARequestIsAnsweredAndAStopEndsTheThread) {
    MagnificationHandle handle = start();
    EXPECT_TRUE(send_color_request(handle, 0.9, 0.8, 0.7).has_value());
    sim_->refuse_effects(access_denied);
    EXPECT_EQ(send_color_request(handle, 0.5, 0.5, 0.5).error(),
              (DisplayError{DisplayErrorKind::Refused,
                            "Windows refused the full-screen color effect (Access is denied.)"}));
    sim_->refuse_effects(std::nullopt);
    stop_magnification(handle);
    EXPECT_EQ(sim_->running_threads(), 0);
    EXPECT_EQ(sim_->effects().back(), identity());
    EXPECT_EQ(sim_->uninitializations(), 1);
}

TEST_F(MagnificationHandleTest, AFailedInitialisationGivesTheReasonAndEndsTheThread) {
    sim_->fail_initialize(126);
    auto handle = start_magnification(sim_, clock_);
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error(),
              "the Magnification API is unavailable (The specified module could not be found.)");
    EXPECT_EQ(sim_->running_threads(), 0);
    // Uninitialising belongs only to a successful initialisation, so the failed start must not
    // call it.
    EXPECT_EQ(sim_->uninitializations(), 0);
}

TEST_F(MagnificationHandleTest, AThreadThatCannotStartGivesTheSystemText) {
    sim_->fail_thread_start("Resource temporarily unavailable");
    auto handle = start_magnification(sim_, clock_);
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error(),
              "could not start the magnification thread: Resource temporarily unavailable");
}

TEST_F(MagnificationHandleTest, AThreadThatDoesNotReportWithinThreeSecondsIsGivenUp) {
    sim_->stall_initialize();
    auto started = std::async(std::launch::async, [&] { return start_magnification(sim_, clock_); });
    // The clock may move only once the call is waiting. Advancing earlier would let it compute its
    // deadline from the later time, and the steps below would fall short.
    clock_->await_waiters();
    clock_->advance(2999ms);
    // A short real wait shows that the call is still pending at 2999 ms; the last millisecond
    // reaches the limit of 3000.
    EXPECT_EQ(started.wait_for(20ms), std::future_status::timeout);
    clock_->advance(1ms);
    auto handle = started.get();
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error(), "the Magnification API did not start in time");
    sim_->release();  // the thread runs on by itself until the test ends it
}

TEST_F(MagnificationHandleTest, ACallerGivesUpAfter500MillisecondsAndTheLateAnswerIsDropped) {
    MagnificationHandle handle = start();
    sim_->stall_effects();
    auto sent = std::async(std::launch::async, [&] { return send_color_request(handle, 0.5, 0.5, 0.5); });
    // Two things must hold before time moves: the thread is inside the stalled system call, and
    // the caller is waiting for its answer.
    sim_->await_stall();
    clock_->await_waiters();
    clock_->advance(499ms);
    EXPECT_EQ(sent.wait_for(20ms), std::future_status::timeout);
    clock_->advance(1ms);
    EXPECT_EQ(sent.get().error(),
              (DisplayError{DisplayErrorKind::Unavailable,
                            "Windows did not answer the screen color change in time."}));
    sim_->release();
    // The released thread first answers a caller that has left. This success shows that the lost
    // answer does not disturb it or the next request.
    EXPECT_TRUE(send_color_request(handle, 0.4, 0.4, 0.4).has_value());
    stop_magnification(handle);
}

TEST_F(MagnificationHandleTest, AfterTheThreadEndedARequestFailsAtOnce) {
    MagnificationHandle handle = start();
    stop_magnification(handle);
    const int waits_before = clock_->waiters();
    EXPECT_EQ(send_color_request(handle, 0.5, 0.5, 0.5).error(),
              (DisplayError{DisplayErrorKind::Unavailable, "The screen color thread stopped."}));
    // No new wait was begun, so the failure came from the closed queue and not from a time-out.
    EXPECT_EQ(clock_->waiters(), waits_before);
}

TEST_F(MagnificationHandleTest, AStopReturnsAfter500MillisecondsWhenTheThreadDoesNotReact) {
    MagnificationHandle handle = start();
    sim_->stall_effects();
    // This request occupies the thread inside the stalled call, so it cannot see the stop that
    // follows.
    auto sent = std::async(std::launch::async, [&] { return send_color_request(handle, 0.5, 0.5, 0.5); });
    sim_->await_stall();
    clock_->await_waiters();
    clock_->advance(500ms);
    EXPECT_FALSE(sent.get().has_value());

    auto stopped = std::async(std::launch::async, [&] { stop_magnification(handle); });
    clock_->await_waiters();
    clock_->advance(499ms);
    EXPECT_EQ(stopped.wait_for(20ms), std::future_status::timeout);
    clock_->advance(1ms);
    stopped.get();
    // The stop gave up waiting but did not end the thread, and its request is still in the queue.
    EXPECT_EQ(sim_->running_threads(), 1);
    // Let go, the thread finds the stop at its next wake-up and ends by itself.
    sim_->release();
    EXPECT_TRUE(eventually([&] { return sim_->running_threads() == 0; }));
    EXPECT_EQ(sim_->effects().back(), identity());
    EXPECT_EQ(sim_->uninitializations(), 1);
}

TEST_F(MagnificationHandleTest, EachRequestWakesTheThreadOnce) {
    MagnificationHandle handle = start();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(send_color_request(handle, 0.5, 0.5, 0.5).has_value());
    // Each send posts its own wake, even when the matrix is the one already in effect.
    EXPECT_EQ(sim_->wakes_posted(), 3);
    EXPECT_EQ(sim_->effects().size(), 1u);  // a steady colour costs no call into the system
    stop_magnification(handle);
}

}  // namespace
}  // namespace tawnlit
