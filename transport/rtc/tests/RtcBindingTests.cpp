// The binding's objects on a real webrtcbin pipeline, without a remote side.
#include "RtcDataChannel.h"
#include "RtcError.h"
#include "RtcLoop.h"
#include "RtcPeerConnection.h"

#include "AwaitTask.h"
#include "ChildProcess.h"

#include <future>

#include <gtest/gtest.h>

using Tarnivex::Transport::Native::RtcConfiguration;
using Tarnivex::Transport::Native::RtcDescriptionType;
using Tarnivex::Transport::Native::RtcError;
using Tarnivex::Transport::Native::RtcPeerConnection;

namespace {

// The kind of error a description change ended with, or none.
template <typename Promise> std::optional<RtcError::Kind> Outcome(const Promise& promise)
{
    try {
        Kestova::Testing::Await(promise.WaitAsync());
        return std::nullopt;
    } catch (const RtcError& error) {
        return error.GetKind();
    }
}

} // namespace

TEST(RtcBinding, DataChannelsCanBeCreatedRightAfterTheConnection)
{
    // webrtcbin refuses data channels in the NULL state: the binding brings the pipeline to READY at once.
    const auto pc = RtcPeerConnection::Create(RtcConfiguration{});
    const auto channel = pc->CreateDataChannel("files");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->Label(), "files");
    pc->Close();
    // A closed connection makes nothing more, and what it made sends nothing.
    EXPECT_THROW(pc->CreateDataChannel("files"), RtcError);
    const std::uint8_t byte = 1;
    EXPECT_FALSE(channel->Send({&byte, 1}));
    EXPECT_FALSE(channel->IsOpen());
}

TEST(RtcBinding, TheLocalDescriptionIsReadWhole)
{
    // However long the description grows, it is read whole: no caller's buffer bounds it.
    const auto pc = RtcPeerConnection::Create(RtcConfiguration{});
    EXPECT_FALSE(pc->LocalDescription().has_value());
    pc->CreateDataChannel("files");
    EXPECT_EQ(Outcome(pc->SetLocalDescription(RtcDescriptionType::Offer)), std::nullopt);
    const auto description = pc->LocalDescription();
    ASSERT_TRUE(description.has_value());
    EXPECT_GT(description->size(), 64u);
    EXPECT_NE(description->find("a=max-message-size:262144"), std::string::npos);
    pc->Close();
}

TEST(RtcBinding, TheDescriptionChangesRunOnTheBindingsLoopSoTheCallerNeverWaits)
{
    auto& loop = Tarnivex::Transport::Native::RtcLoop::Instance();
    const auto pc = RtcPeerConnection::Create(RtcConfiguration{});
    pc->CreateDataChannel("files");

    // While the loop is held, the offer cannot be made: the call still returns.
    std::promise<void> release;
    auto released = release.get_future().share();
    loop.Post([released] { released.wait(); });
    auto offer = pc->SetLocalDescription(RtcDescriptionType::Offer);
    EXPECT_FALSE(offer.IsDone());
    release.set_value();
    EXPECT_EQ(Outcome(offer), std::nullopt);

    // What the caller can refuse at once comes back done; a change whose connection went away meanwhile
    // ends with an error instead of waiting for its time limit.
    EXPECT_EQ(Outcome(pc->SetRemoteDescription("not sdp", RtcDescriptionType::Answer)),
              RtcError::Kind::Invalid);
    std::promise<void> again;
    auto heldAgain = again.get_future().share();
    loop.Post([heldAgain] { heldAgain.wait(); });
    auto second = pc->SetLocalDescription(RtcDescriptionType::Offer);
    pc->Close();
    again.set_value();
    EXPECT_EQ(Outcome(second), RtcError::Kind::Invalid);
}

TEST(RtcBinding, AConnectionLetGoWhileItsChangeWaitsEndsTheChange)
{
    // The loop's steps hold the connection weakly: one let go before its step runs ends with an error.
    auto& loop = Tarnivex::Transport::Native::RtcLoop::Instance();
    auto pc = RtcPeerConnection::Create(RtcConfiguration{});
    pc->CreateDataChannel("files");
    std::promise<void> release;
    auto released = release.get_future().share();
    loop.Post([released] { released.wait(); });
    auto offer = pc->SetLocalDescription(RtcDescriptionType::Offer);
    pc->Close();
    pc.reset();
    release.set_value();
    EXPECT_EQ(Outcome(offer), RtcError::Kind::Invalid);
}

TEST(RtcBinding, AProgramThatLeavesDuringItsFirstOfferExitsCleanly)
{
    // The certificate is still being made and the offer is in flight when main returns; OpenSSL must not be
    // torn down under them.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(Kestova::Testing::Execute(QStringLiteral(KESTOVA_RTC_EXIT_PROBE), {}), 0) << "run " << run;
}
