#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace Tarnivex::Media {

// Where a writer puts its bytes. Write either takes all of them or throws.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

// Keeps everything written in memory.
class MemoryOutputStream final : public OutputStream {
public:
    void Write(std::span<const std::uint8_t> bytes) override
    {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
    }
    const std::vector<std::uint8_t>& Data() const { return data_; }
    void Clear() { data_.clear(); }

private:
    std::vector<std::uint8_t> data_;
};

} // namespace Tarnivex::Media
