// The process's default protector over the test session's keyring.
#include "AwaitTask.h"

#include "server/storage/DataProtectors.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <array>

using Tarnivex::Server::DataProtectors;
using Tarnivex::Server::IDataProtector;

namespace {

QCoro::Task<std::pair<std::shared_ptr<const IDataProtector>, std::shared_ptr<const IDataProtector>>>
BothAtOnce()
{
    // The second caller comes while the first is still waiting for the keyring.
    auto first = DataProtectors::DefaultAsync();
    // A QCoro task starts when it is called, not when it is awaited, so both calls are under way
    // before the first co_await.
    auto second = DataProtectors::DefaultAsync();
    auto a = co_await first;
    auto b = co_await second;
    co_return std::make_pair(a, b);
}

TEST(DataProtectorsTest, ConcurrentFirstCallersShareTheOneDefault)
{
    const auto [a, b] = Kestova::Testing::Await(BothAtOnce());
    ASSERT_NE(a, nullptr) << "the test session's keyring gave no key";
    // Pointers are compared: both callers must get the same object, not two protectors that happen
    // to hold equal keys.
    EXPECT_EQ(a, b);
    // A later call, made after the first ones have finished, must find that object too.
    EXPECT_EQ(Kestova::Testing::Await(DataProtectors::DefaultAsync()), a);

    const std::array<std::uint8_t, 3> plain = {1, 2, 3};
    const std::array<std::uint8_t, 1> entropy = {9};
    const QByteArray sealed = a->Protect(plain, entropy);
    // The same entropy is given to both calls. The view points into the sealed array, which
    // therefore has to stay alive during the call.
    const auto opened = a->Unprotect(
        {reinterpret_cast<const std::uint8_t*>(sealed.constData()), static_cast<size_t>(sealed.size())},
        entropy);
    EXPECT_EQ(std::vector<std::uint8_t>(opened.data(), opened.data() + opened.size()),
              std::vector<std::uint8_t>(plain.begin(), plain.end()));
}

} // namespace
