/*
 * Decodes Base64 through a 256-entry table built at compile time, where -1 marks a character
 * outside the alphabet. Length and padding are settled first, which fixes the exact output size;
 * the letters are then gathered six bits at a time and written out as three bytes for every four.
 */
#include "protocols/Base64.h"

#include <array>
#include <cstdint>

namespace Tarnivex::Contracts::Screen {
namespace {

constexpr std::array<std::int8_t, 256> MakeTable()
{
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) {
        entry = -1;
    }
    constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(letters[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto Table = MakeTable();

} // namespace

std::optional<QByteArray> DecodeBase64(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    const std::size_t letters = text.size() - padding;
    QByteArray out;
    out.resize(static_cast<qsizetype>(text.size() / 4 * 3 - padding));
    char* o = out.data();
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < letters; ++i) {
        // The cast keeps bytes above 127 from becoming a negative index. An "=" before the padding
        // has no entry in the table and is refused here.
        const int value = Table[static_cast<unsigned char>(text[i])];
        if (value < 0) {
            return std::nullopt;
        }
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            *o++ = static_cast<char>(bits >> 16);
            *o++ = static_cast<char>(bits >> 8);
            *o++ = static_cast<char>(bits);
            bits = 0;
            count = 0;
        }
    }
    // Three letters left hold 18 bits, two bytes and 2 over; two hold 12 bits, one byte and 4
    // over. A single letter cannot be left, because the padding is at most 2.
    if (count == 3) {
        *o++ = static_cast<char>(bits >> 10);
        *o++ = static_cast<char>(bits >> 2);
    } else if (count == 2) {
        *o++ = static_cast<char>(bits >> 4);
    }
    return out;
}

} // namespace Tarnivex::Contracts::Screen
