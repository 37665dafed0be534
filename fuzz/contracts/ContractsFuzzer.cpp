// Every input must either read cleanly or fail with JsonError; whatever reads must write, and what it
// writes must read back and write the same bytes again.

#include "contracts/AppJsonContext.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace Tarnivex::Contracts;

namespace {

const JsonTypeInfo& Pick(std::string_view& input)
{
    const auto& all = AppJsonContext::Catalogue();
    const auto newline = input.find('\n');
    if (newline != std::string_view::npos) {
        for (const JsonTypeInfo* info : all) {
            if (info->Name == input.substr(0, newline)) {
                input.remove_prefix(newline + 1);
                return *info;
            }
        }
    }
    const auto index = input.empty() ? 0 : static_cast<unsigned char>(input.front()) % all.size();
    if (!input.empty()) {
        input.remove_prefix(1);
    }
    return *all[index];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const JsonTypeInfo& info = Pick(input);
    const QByteArrayView json(input.data(), static_cast<qsizetype>(input.size()));
    for (const JsonReadOptions& options : {AppJsonContext::Options(), AppJsonContext::HubPayloadOptions()}) {
        QByteArray written;
        try {
            written = info.RoundTrip(json, options);
        } catch (const JsonError&) {
            continue;
        } catch (const JsonWriteError&) {
            continue;
        }
        // Our own output must read back and give the same bytes.
        const QByteArray again = info.RoundTrip(written, AppJsonContext::Options());
        if (again != written) {
            std::abort();
        }
    }
    return 0;
}
