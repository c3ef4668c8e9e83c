#pragma once

#include "foundation/TextUtilities.h"
#include "net/ServerOperations.h"
#include "webforms/DisplayWaitTask.h"

// Shows a transfer's progress on the please-wait page: `lead` (markup, may be empty) above
// "<verb> k / N: x / y KB", `verb` being the English "Sending part" or "Receiving part".
inline Orvex::TransferProgress TransferProgressLine(
    DisplayWaitTask& waitPage, const Orvex::String& lead, const wchar_t* verb)
{
    const Orvex::String words = Orvex::NATIVE(verb);
    return [&waitPage, lead, words](std::uint64_t done, std::uint64_t total) {
        using Orvex::kTransferPartBytes;
        const std::uint64_t parts = total <= kTransferPartBytes ? 1 : (total - 1) / kTransferPartBytes + 1;
        const std::uint64_t part = std::min<std::uint64_t>(done / kTransferPartBytes + 1, parts);
        Orvex::String line = lead;
        if (!line.IsEmpty())
            line << L"<br />";
        line << words << L" " << static_cast<unsigned long>(part) << L" / " << static_cast<unsigned long>(parts)
             << L": " << static_cast<unsigned long>(done / 1024) << L" / " << static_cast<unsigned long>(total / 1024)
             << L" KB";
        waitPage.SetOverridableMsge(line);
    };
}
