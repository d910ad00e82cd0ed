/*
 * Checks the one-way event channel between a JobSender and a JobReceiver: the order of delivery,
 * what becomes of queued events when the sender ends, and what send reports once the receiver is
 * gone. Events are turned into text with describe, so a whole run compares as a list of lines. The
 * single-thread tests fix these rules one at a time, and the last two repeat them with a worker
 * thread that owns the sender.
 */
#include "launcher/app/job_channel.hpp"
#include "support/event_text.hpp"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace moonvale {
namespace {

using testing::describe;
using Lines = std::vector<std::string>;

// Stops at the first empty take, which means that nothing is waiting now; it does not tell whether
// the sender still exists.
Lines take_all(JobReceiver& receiver) {
    Lines taken;
    while (auto event = receiver.take()) {
        taken.push_back(describe(*event));
    }
    return taken;
}

TEST(JobChannel, DeliversEventsInOrderWithTheFinalOneLast) {
    JobChannel channel = JobChannel::open();
    // With a single thread, a take that waited for an event would hang here; it has to return
    // empty at once.
    EXPECT_FALSE(channel.receiver.take().has_value());

    EXPECT_TRUE(channel.sender.send(event::Status{Message::SigningIn, 0.0f}));
    EXPECT_TRUE(channel.sender.send(event::PlayerName{"pibwick"}));
    EXPECT_TRUE(channel.sender.send(event::Status{Message::DownloadingGame, 0.5f}));
    EXPECT_TRUE(channel.sender.send(event::Failed{Message::DownloadInterrupted}));

    EXPECT_EQ(take_all(channel.receiver),
              (Lines{"Status(Signing in, 0.00)", "PlayerName(pibwick)", "Status(Downloading game, 0.50)",
                     "Failed(Download interrupted. Try again.)"}));
    EXPECT_FALSE(channel.receiver.take().has_value());
}

TEST(JobChannel, EventsSentBeforeTheSenderEndsStayTakeable) {
    JobChannel channel = JobChannel::open();
    {
        // Moving the sender into the inner scope ends it before the first take, with both events
        // still queued.
        JobSender sender = std::move(channel.sender);
        EXPECT_TRUE(sender.send(event::Notice{Message::CouldNotSaveLogin}));
        EXPECT_TRUE(sender.send(event::SignedOut{}));
    }
    EXPECT_EQ(take_all(channel.receiver),
              (Lines{"Notice(Could not save login on this device.)", "SignedOut"}));
    EXPECT_FALSE(channel.receiver.take().has_value());
}

TEST(JobChannel, SendsAfterTheReceiverIsDroppedReportFalse) {
    JobChannel channel = JobChannel::open();
    EXPECT_TRUE(channel.sender.send(event::PlayerName{"queued but never taken"}));
    {
        JobReceiver gone = std::move(channel.receiver);
    }

    EXPECT_FALSE(channel.sender.send(event::PlayerName{std::string(4096, 'x')}));
    ReadyToPlay record;
    record.ticket = GameTicket{"pibwick", std::string(64, 'a')};
    EXPECT_FALSE(channel.sender.send(event::Ready{std::move(record)}));
}

TEST(JobChannel, ReplacingAReceiverDisconnectsTheOldChannel) {
    JobChannel first = JobChannel::open();
    JobChannel second = JobChannel::open();
    // Move assignment lets go of the first channel's receiver, so first.sender fails while
    // second.sender now feeds first.receiver.
    first.receiver = std::move(second.receiver);

    EXPECT_FALSE(first.sender.send(event::SignedOut{}));
    EXPECT_TRUE(second.sender.send(event::Exit{}));
    EXPECT_EQ(take_all(first.receiver), Lines{"Exit"});
}

// One thread sends while the other takes, as the worker and the frame loop do.
TEST(JobChannel, KeepsOrderAcrossThreads) {
    constexpr int COUNT = 20000;
    JobChannel channel = JobChannel::open();
    std::thread worker([sender = std::move(channel.sender)]() mutable {
        for (int i = 0; i < COUNT; ++i) {
            (void)sender.send(event::PlayerName{std::to_string(i)});
        }
        (void)sender.send(event::SignedOut{});
    });

    Lines received;
    bool finished = false;
    // Bounded: the worker sends COUNT + 1 events and then ends.
    while (!finished) {
        // An empty take means no more than that the worker is behind; the final event is what ends
        // the loop.
        if (auto event = channel.receiver.take()) {
            finished = is_final(*event);
            received.push_back(describe(*event));
        } else {
            std::this_thread::yield();
        }
    }
    worker.join();

    ASSERT_EQ(received.size(), static_cast<std::size_t>(COUNT + 1));
    for (int i = 0; i < COUNT; ++i) {
        ASSERT_EQ(received[static_cast<std::size_t>(i)], "PlayerName(" + std::to_string(i) + ")");
    }
    EXPECT_EQ(received.back(), "SignedOut");
    EXPECT_FALSE(channel.receiver.take().has_value());
}

// The receiver goes away in the middle of a stream of sends; the sender
// notices at some point and every later send reports false.
TEST(JobChannel, ReceiverDroppedWhileTheSenderRuns) {
    constexpr int COUNT = 20000;
    JobChannel channel = JobChannel::open();
    // Written by the worker and read after join, so it needs no lock.
    std::vector<bool> accepted;
    std::thread worker([sender = std::move(channel.sender), &accepted]() mutable {
        for (int i = 0; i < COUNT; ++i) {
            accepted.push_back(sender.send(event::PlayerName{std::to_string(i)}));
        }
    });
    // Some of these takes may find nothing yet, so the drop falls at no fixed send.
    for (int i = 0; i < 100; ++i) {
        (void)channel.receiver.take();
    }
    {
        JobReceiver gone = std::move(channel.receiver);
    }
    worker.join();

    ASSERT_EQ(accepted.size(), static_cast<std::size_t>(COUNT));
    // The results must be a run of true and then a run of false: true, true, false passes, while
    // true, false, true fails at the third. All true passes too, since the worker may finish
    // before the drop.
    bool dropped = false;
    for (bool sent : accepted) {
        if (!sent) {
            dropped = true;
        }
        ASSERT_FALSE(dropped && sent) << "a send succeeded after one had failed";
    }
}

} // namespace
} // namespace moonvale
