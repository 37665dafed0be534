/*
 * Turns the bytes of an MP4 file into a tree of boxes that tests search by path. ReadFile wraps
 * the buffer in a root without a type, and ReadBoxes fills in the children, calling itself for
 * container types. Offsets stay absolute and boxes hold no payload, so a test keeps the buffer and
 * reads fields from it with the big-endian helpers.
 */
#pragma once

// Reads the box tree of an MP4 file for the tests, on its own (not with the writer's code).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Kestova::Testing::Media {

struct Box {
    std::string type;
    std::size_t offset = 0; // of the header
    std::size_t size = 0;
    std::vector<Box> children;

    // Follows the first child of the matching type and does not try a later sibling when the rest
    // of the path fails. Returns null without a match; the pointer is valid only while the tree
    // lives.
    const Box* Find(const std::string& path) const
    {
        const std::size_t slash = path.find('/');
        const std::string head = path.substr(0, slash);
        for (const Box& child : children) {
            if (child.type == head) {
                return slash == std::string::npos ? &child : child.Find(path.substr(slash + 1));
            }
        }
        return nullptr;
    }
};

inline std::uint32_t Be32(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           d[at + 3];
}
inline std::uint64_t Be64(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return (std::uint64_t{Be32(d, at)} << 32) | Be32(d, at + 4);
}
inline std::uint16_t Be16(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}

// Children start after the header, and after the fixed fields of the few boxes that have them.
inline std::vector<Box> ReadBoxes(const std::vector<std::uint8_t>& d, std::size_t begin, std::size_t end)
{
    static const std::set<std::string> containers{"moov", "trak", "mdia", "minf", "dinf", "stbl",
                                                  "mvex", "moof", "traf", "dref", "stsd", "avc1"};
    static const std::map<std::string, std::size_t> skip{{"dref", 8}, {"stsd", 8}, {"avc1", 78}};
    std::vector<Box> boxes;
    std::size_t at = begin;
    while (at + 8 <= end) {
        Box box;
        box.offset = at;
        box.size = Be32(d, at);
        box.type.assign(reinterpret_cast<const char*>(&d[at + 4]), 4);
        // A size under 8 or a box running past the end stops the loop, so complete boxes before a
        // cut are kept.
        if (box.size < 8 || at + box.size > end) {
            break;
        }
        if (containers.count(box.type)) {
            const auto extra = skip.find(box.type);
            box.children = ReadBoxes(d, at + 8 + (extra == skip.end() ? 0 : extra->second), at + box.size);
        }
        boxes.push_back(box);
        at += box.size;
    }
    return boxes;
}

inline Box ReadFile(const std::vector<std::uint8_t>& d)
{
    Box root;
    root.size = d.size();
    root.children = ReadBoxes(d, 0, d.size());
    return root;
}

} // namespace Kestova::Testing::Media
