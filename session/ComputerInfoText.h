#pragma once

// The texts of the customer's computer report: sizes, uptime, disks, antivirus products and the whole
// report as plain lines to paste into a ticket. Numbers in the current culture.

#include "contracts/ComputerInfoContracts.h"

#include <QString>

#include <cstdint>

namespace Tarnivex::Session {

class ComputerInfoText {
public:
    static QString Bytes(std::int64_t bytes);
    static QString Uptime(std::int64_t seconds);
    static QString Space(std::int64_t freeBytes, std::int64_t totalBytes);
    static double UsedPercent(std::int64_t freeBytes, std::int64_t totalBytes);
    static QString DiskName(const Contracts::DiskInfoDto& disk);
    static QString Antivirus(const Contracts::AntivirusDto& antivirus);
    // One line per item, without a line break after the last. Missing entries of the lists are skipped.
    static QString Report(const Contracts::ComputerInfoDto& info);
};

} // namespace Tarnivex::Session
