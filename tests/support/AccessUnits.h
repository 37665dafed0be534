// Reading H.264 test streams and cutting them into access units, for the decoder's tests and bench.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace Kestova::Testing::Decoder {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct NalUnit {
    std::size_t begin = 0;   // first byte of the start code
    std::size_t payload = 0; // the NAL header byte
    std::size_t end = 0;
    int type = 0;
};

// The NAL units of an Annex B stream in order, each with its leading start code.
inline std::vector<NalUnit> SplitNalUnits(const Bytes& stream)
{
    std::vector<NalUnit> units;
    std::size_t i = 0;
    while (i + 3 <= stream.size()) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            std::size_t begin = (i > 0 && stream[i - 1] == 0) ? i - 1 : i;
            if (!units.empty()) {
                units.back().end = begin;
            }
            NalUnit unit;
            unit.begin = begin;
            unit.payload = i + 3;
            unit.type = unit.payload < stream.size() ? (stream[unit.payload] & 0x1F) : 0;
            units.push_back(unit);
            i += 3;
        } else {
            ++i;
        }
    }
    if (!units.empty()) {
        units.back().end = stream.size();
    }
    return units;
}

constexpr int kAccessUnitDelimiter = 9;

// Access units of a stream that carries a delimiter before every picture.
inline std::vector<Bytes> SplitAccessUnits(const Bytes& stream)
{
    std::vector<Bytes> accessUnits;
    for (const NalUnit& nal : SplitNalUnits(stream)) {
        if (nal.type == kAccessUnitDelimiter || accessUnits.empty()) {
            accessUnits.emplace_back();
        }
        accessUnits.back().insert(accessUnits.back().end(),
                                  stream.begin() + static_cast<std::ptrdiff_t>(nal.begin),
                                  stream.begin() + static_cast<std::ptrdiff_t>(nal.end));
    }
    return accessUnits;
}

} // namespace Kestova::Testing::Decoder
