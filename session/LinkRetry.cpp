/*
 * Decides how long a reconnecting link waits and whether another attempt makes sense. Both answers
 * depend on the arguments alone, so the caller keeps the attempt count.
 */
#include "session/LinkRetry.h"

#include "contracts/Json.h"
#include "core/Errors.h"
#include "server/http/AppApiException.h"
#include "server/http/ClientOutdatedException.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <typeinfo>

namespace Tarnivex::Session {
namespace {

using namespace std::chrono_literals;

constexpr std::array<Core::Ticks, 4> Delays = {Core::Ticks(2s), Core::Ticks(5s), Core::Ticks(15s),
                                               Core::Ticks(30s)};

} // namespace

Core::Ticks LinkRetry::Delay(std::int32_t attempt)
{
    // Widening before the subtraction keeps the smallest int32 from overflowing. Attempt 3 gives
    // index 2, 15 s; attempt 9 is held at index 3, 30 s.
    const std::int64_t index = std::clamp<std::int64_t>(std::int64_t{attempt} - 1, 0, Delays.size() - 1);
    return Delays[static_cast<std::size_t>(index)];
}

bool LinkRetry::ShouldRetry(std::exception_ptr failure)
{
    // Rethrowing a null exception_ptr is undefined, so this case must return first.
    if (!failure) {
        return true;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const Core::NotSupportedError&) {
        return false;
    } catch (const Contracts::JsonNotSupportedError&) {
        return false;
    } catch (const std::exception& error) {
        // Only these exact types: a refusal of a more specific kind may pass with another attempt.
        const std::type_info& type = typeid(error);
        // Through the reference, typeid yields the thrown object's dynamic type, so derived
        // refusals compare unequal and are retried.
        return type != typeid(Server::AppApiException) && type != typeid(Server::ClientOutdatedException);
    } catch (...) {
        return true;
    }
}

} // namespace Tarnivex::Session
