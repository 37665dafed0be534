/*
 * Walks the start codes of an Annex B buffer and judges each NAL unit by the header byte after it,
 * passing only parameter sets on to H264Parameters::ReadSize.
 */
#include "bitstream/H264Bitstream.h"

#include "bitstream/AnnexB.h"
#include "bitstream/H264Parameters.h"

#include <algorithm>

namespace Tarnivex::Media {

bool H264Bitstream::ContainsNal(std::span<const std::uint8_t> data, int type)
{
    // FindStartCode returns data.size() when nothing is left, so this bound ends the scan and also
    // guarantees that the header byte exists.
    for (std::size_t i = AnnexB::FindStartCode(data, 0); i + 3 < data.size();
         i = AnnexB::FindStartCode(data, i + 1)) {
        if ((data[i + 3] & 0x1F) == type) {
            return true;
        }
    }
    return false;
}

bool H264Bitstream::TryReadSps(std::span<const std::uint8_t> data, std::optional<SpsSize>& size)
{
    size.reset();
    bool found = false;
    bool allRead = true;
    SpsSize largest;
    for (std::size_t i = AnnexB::FindStartCode(data, 0); i + 3 < data.size();) {
        const std::size_t next = AnnexB::FindStartCode(data, i + 3);
        const int type = data[i + 3] & 0x1F;
        if (type == 7 || type == 15) {
            found = true;
            const std::optional<SpsSize> one = H264Parameters::ReadSize(data.subspan(i + 3, next - (i + 3)));
            if (!one) {
                // One unreadable set withholds the size, yet the result still says that a set was
                // found.
                allRead = false;
            } else {
                // Each dimension is maximised alone: 1920x800 and 1280x1080 give 1920x1080.
                largest.Width = std::max(largest.Width, one->Width);
                largest.Height = std::max(largest.Height, one->Height);
                largest.CodedWidth = std::max(largest.CodedWidth, one->CodedWidth);
                largest.CodedHeight = std::max(largest.CodedHeight, one->CodedHeight);
            }
        }
        i = next;
    }
    if (found && allRead) {
        size = largest;
    }
    return found;
}

} // namespace Tarnivex::Media
