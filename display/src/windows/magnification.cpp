/*
 * Runs the full-screen colour effect on a thread of its own and lets callers change it with
 * bounded waits. start_magnification starts the thread and waits for it to report its id or an
 * error; send_color_request then queues a matrix, wakes the thread and waits for the reply. The
 * thread sleeps in its message loop, takes all queued requests at a wake-up and answers them
 * together. The request queue is shared by both sides, and a closed one-shot channel tells a
 * waiting caller that the thread has gone. stop_magnification ends the loop, which resets the
 * effect to full gains.
 */
#include "windows/magnification.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "windows/math/wide_text.h"

namespace tawnlit {

using magnification_detail::Closed;
using magnification_detail::OneShotReceiver;
using magnification_detail::OneShotSender;
using magnification_detail::TimedOut;
using StartReport = std::expected<std::uint32_t, std::string>;

namespace {

constexpr std::string_view thread_name = "tawnlit-magnification";

float matrix_gain(double gain) {
    // A gain that is not finite becomes 1, which leaves that channel unchanged.
    return std::isfinite(gain) ? static_cast<float>(std::clamp(gain, 0.0, 1.0)) : 1.0f;
}

bool is_trailing_space(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// Equal in all 25 elements; an element that is not a number is never equal.
bool same_matrix(const ColorMatrix& a, const ColorMatrix& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

DisplayError stopped_error() {
    return {DisplayErrorKind::Unavailable, "The screen color thread stopped."};
}

// Takes what is queued without waiting; true when the thread is to end after
// this batch (a stop, or the channel closed).
bool take_batch(MagnificationRequests& requests, std::vector<MagnificationRequest>& batch) {
    using Status = MagnificationRequests::Taken::Status;
    for (;;) {
        MagnificationRequests::Taken taken = requests.try_receive();
        switch (taken.status) {
            case Status::Empty: return false;
            case Status::Closed: return true;
            case Status::Request: break;
        }
        // Requests queued ahead of the stop are already in the batch and still get their answer;
        // those behind it stay queued until the receiver is released.
        if (taken.request.kind == MagnificationRequest::Kind::Stop) return true;
        batch.push_back(std::move(taken.request));
    }
}

}  // namespace

// The 25 elements form a 5 by 5 matrix, so the diagonal lies at steps of 6. The first three
// diagonal elements scale red, green and blue; the last two stay 1 to keep alpha and the constant
// column as they are.
ColorMatrix build_color_matrix(double red, double green, double blue) {
    ColorMatrix matrix{};
    matrix[0] = matrix_gain(red);
    matrix[6] = matrix_gain(green);
    matrix[12] = matrix_gain(blue);
    matrix[18] = 1.0f;
    matrix[24] = 1.0f;
    return matrix;
}

std::string system_error_text(MagnificationThreadApi& thread) {
    // Read before any other call on the thread can replace the error code. The text's line ending
    // is cut below, so "Access is denied.\r\n" fits inside a sentence.
    const std::uint32_t code = thread.last_error();
    std::string text = utf16_to_utf8(thread.format_message(hresult_from_win32(code)));
    while (!text.empty() && is_trailing_space(text.back())) text.pop_back();
    return text;
}

bool MagnificationRequests::send(MagnificationRequest request) {
    std::lock_guard lock(mutex_);
    // The refused request is destroyed with its reply sender, so nobody waits for an answer to it.
    if (receiver_gone_) return false;
    queue_.push_back(std::move(request));
    return true;
}

MagnificationRequests::Taken MagnificationRequests::try_receive() {
    std::lock_guard lock(mutex_);
    Taken taken;
    // Queued requests are handed out before the closed state is reported, so closing the sender
    // loses none of them.
    if (!queue_.empty()) {
        taken.status = Taken::Status::Request;
        taken.request = std::move(queue_.front());
        queue_.pop_front();
    } else if (sender_gone_) {
        taken.status = Taken::Status::Closed;
    }
    return taken;
}

void MagnificationRequests::release_sender() {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
}

void MagnificationRequests::release_receiver() {
    // Declared outside the locked block so that the requests, and the reply channels in them, are
    // destroyed after the mutex is free.
    std::deque<MagnificationRequest> abandoned;
    {
        std::lock_guard lock(mutex_);
        receiver_gone_ = true;
        abandoned.swap(queue_);
    }
    // Dropping the abandoned requests closes their reply channels, so that
    // callers still waiting hear at once that the thread has stopped.
}

MagnificationHandle::MagnificationHandle(std::shared_ptr<MagnificationApi> api_in,
                                         std::shared_ptr<WaitClock> clock_in,
                                         std::shared_ptr<MagnificationRequests> requests_in,
                                         std::thread thread_in, OneShotReceiver<bool> ended_in,
                                         std::uint32_t thread_id_in)
    : api(std::move(api_in)),
      clock(std::move(clock_in)),
      requests(std::move(requests_in)),
      thread(std::move(thread_in)),
      ended(std::move(ended_in)),
      thread_id(thread_id_in) {}

MagnificationHandle::~MagnificationHandle() {
    // A handle that was moved from has no queue and no joinable thread, so both tests are needed.
    if (requests) requests->release_sender();
    // Destroying a std::thread that is still joinable would end the program.
    if (thread.joinable()) thread.detach();
}

void magnification_thread_main(MagnificationApi& api,
                               std::shared_ptr<MagnificationRequests> requests,
                               OneShotSender<StartReport> report) {
    // The queue must exist before the thread id is reported, because callers post wake-ups to that
    // id as soon as they have it.
    const std::unique_ptr<MagnificationThreadApi> thread = api.create_thread_queue();
    if (!thread->mag_initialize()) {
        report.send(std::unexpected(
            fill_words(api.words().effect_unavailable, {system_error_text(*thread)})));
        requests->release_receiver();
        return;
    }
    report.send(thread->current_thread_id());
    report.release();

    // The last matrix the system accepted; empty at first, so the first request always reaches the
    // system. A refused matrix is not kept, so asking for it again tries again.
    std::optional<ColorMatrix> current;
    std::vector<MagnificationRequest> batch;
    for (bool ending = false; !ending;) {
        const ThreadMessage message = thread->get_message();
        if (message == ThreadMessage::Quit || message == ThreadMessage::Failed) break;
        if (message == ThreadMessage::Other) {
            thread->dispatch_message();
            continue;
        }
        batch.clear();
        ending = take_batch(*requests, batch);
        // One wake-up may have drained the requests of several, so later ones can find nothing. A
        // stop without requests also comes here, and the loop condition then ends the loop.
        if (batch.empty()) continue;

        // Only the newest matrix is shown, and its result answers the whole batch: with red gains
        // 0.9, 0.8 and 0.7 queued, only 0.7 is written and all three callers get its outcome.
        const ColorMatrix& newest = batch.back().matrix;
        MagnificationAnswer answer;
        if (!(current && same_matrix(newest, *current))) {
            if (thread->mag_set_fullscreen_color_effect(newest)) {
                current = newest;
            } else {
                answer = std::unexpected("Windows refused the full-screen color effect (" +
                                         system_error_text(*thread) + ")");
            }
        }
        for (MagnificationRequest& request : batch) request.reply.send(answer);
    }
    (void)thread->mag_set_fullscreen_color_effect(build_color_matrix(1.0, 1.0, 1.0));
    thread->mag_uninitialize();
    // From here on send returns false, and callers whose requests were still queued see their
    // reply channel close.
    requests->release_receiver();
}

// The thread looks at its queue only after a wake-up, so a request must be queued before this is
// called.
void wake_magnification_thread(MagnificationApi& api, std::uint32_t thread_id) {
    api.post_wake(thread_id);
}

std::expected<MagnificationHandle, std::string> start_magnification(
    std::shared_ptr<MagnificationApi> api, std::shared_ptr<WaitClock> clock) {
    auto requests = std::make_shared<MagnificationRequests>();
    auto [report_sender, report_receiver] = magnification_detail::one_shot<StartReport>();
    auto [ended_sender, ended_receiver] = magnification_detail::one_shot<bool>();

    auto started = api->start_thread(
        thread_name, [api, requests, report = std::move(report_sender),
                      ended = std::move(ended_sender)]() mutable {
            magnification_thread_main(*api, requests, std::move(report));
            // No value is ever sent on this channel; its closing is the signal. It comes after the
            // thread's main function has returned, so a join that follows is short.
            ended.release();
        });
    if (!started) {
        requests->release_sender();
        return std::unexpected("could not start the magnification thread: " + started.error());
    }
    std::thread thread = std::move(*started);

    auto reported =
        report_receiver.receive_until(*clock, clock->now() + magnification_start_wait);
    report_receiver.release();
    if (auto* report = std::get_if<StartReport>(&reported); report != nullptr && report->has_value()) {
        return MagnificationHandle(std::move(api), std::move(clock), std::move(requests),
                                   std::move(thread), std::move(ended_receiver), **report);
    }
    requests->release_sender();
    if (auto* report = std::get_if<StartReport>(&reported)) {
        // The thread reported an error and is on its way out, so joining does not wait for long.
        thread.join();
        return std::unexpected(report->error());
    }
    // Without a report the thread may still be blocked while initializing, and a join could then
    // wait without limit.
    thread.detach();
    return std::unexpected(std::string("the Magnification API did not start in time"));
}

DisplayResult send_color_request(MagnificationHandle& handle, double red, double green,
                                 double blue) {
    auto [reply_sender, reply_receiver] = magnification_detail::one_shot<MagnificationAnswer>();
    if (!handle.requests->send({.kind = MagnificationRequest::Kind::Apply,
                                .matrix = build_color_matrix(red, green, blue),
                                .reply = std::move(reply_sender)})) {
        return std::unexpected(stopped_error());
    }
    wake_magnification_thread(*handle.api, handle.thread_id);
    auto answer = reply_receiver.receive_until(*handle.clock,
                                               handle.clock->now() + magnification_answer_wait);
    if (auto* result = std::get_if<MagnificationAnswer>(&answer)) {
        if (result->has_value()) return {};
        return std::unexpected(DisplayError{DisplayErrorKind::Refused, std::move(result->error())});
    }
    // A timeout does not withdraw the request: the thread may still apply the matrix later, with
    // nobody left to hear the answer.
    if (std::holds_alternative<TimedOut>(answer)) {
        return std::unexpected(DisplayError{
            DisplayErrorKind::Unavailable, "Windows did not answer the screen color change in time."});
    }
    return std::unexpected(stopped_error());
}

// Call it once per handle, since join and detach both throw on a thread that has already been
// given up. The stop queues behind earlier colour requests, which are therefore still handled.
void stop_magnification(MagnificationHandle& handle) {
    (void)handle.requests->send({.kind = MagnificationRequest::Kind::Stop, .matrix = {}, .reply = {}});
    wake_magnification_thread(*handle.api, handle.thread_id);
    const auto ended =
        handle.ended.receive_until(*handle.clock, handle.clock->now() + magnification_stop_wait);
    if (std::holds_alternative<Closed>(ended)) {
        handle.thread.join();
    } else {
        // The thread did not end in time, so it is left to finish by itself and the caller's wait
        // stays bounded.
        handle.thread.detach();
    }
    handle.requests->release_sender();
}

}  // namespace tawnlit
