// Whole-bank moves between the instrument's EE and the link's images.

#include <algorithm>
#include <string>

#include "instrument/tec_instrument.h"

namespace molvex {
namespace {

// Sets every flag, true or false, so marks from an earlier upload do not linger.
template <std::size_t N>
void MarkDiffering(std::array<bool, N>& written, const std::array<std::uint8_t, N>& image,
                   const std::array<std::uint8_t, N>& shadow)
{
    for (std::size_t i = 0; i < N; ++i) {
        written[i] = image[i] != shadow[i];
    }
}

} // namespace

bool CTecInstrument::DownloadSettings()
{
    m_bank0Written.fill(false);
    m_bank1Written.fill(false);
    m_bank0Downloaded = false;
    m_bank1Downloaded = false;
    m_eeProblem.clear();
    if (m_isPendrix) {
        return true; // the second brand's banks are never read
    }
    if (!ReadEeBlock(m_bank0Image.data(), ee::kBank0Size, 0, 0)) {
        return false;
    }
    m_bank0Shadow = m_bank0Image;
    m_bank0Downloaded = true;
    if (!ReadEeBlock(m_bank1Image.data(), ee::kBank1Size, 0, 1)) {
        return false;
    }
    m_bank1Shadow = m_bank1Image;
    m_bank1Downloaded = true;
    return true;
}

bool CTecInstrument::UploadSettings()
{
    m_eeProblem.clear();
    m_eeWriteRefused = false;
    MarkDiffering(m_bank0Written, m_bank0Image, m_bank0Shadow);
    MarkDiffering(m_bank1Written, m_bank1Image, m_bank1Shadow);
    return WriteEeBlock(m_bank0Image.data(), m_bank0Shadow.data(), ee::kBank0Size, 0, 0) &&
           WriteEeBlock(m_bank1Image.data(), m_bank1Shadow.data(), ee::kBank1Size, 0, 1);
}

bool CTecInstrument::VerifySettings()
{
    m_eeProblem.clear();
    return VerifyBank(m_bank0Shadow, m_bank0Written, m_bank0Downloaded, 0) &&
           VerifyBank(m_bank1Shadow, m_bank1Written, m_bank1Downloaded, 1);
}

bool CTecInstrument::VerifyBank(std::span<const std::uint8_t> shadow, std::span<const bool> written, bool downloaded,
                                std::int32_t bank)
{
    const auto size = static_cast<std::int32_t>(shadow.size());
    std::array<std::uint8_t, ee::kReadChunk> cells{};
    for (std::int32_t start = 0; start < size; start += ee::kReadChunk) {
        const std::int32_t count = std::min(size - start, ee::kReadChunk);
        const auto first = written.begin() + start;
        if (std::none_of(first, first + count, [](bool w) { return w; })) {
            continue;
        }
        if (ExchangesEnd()) {
            return false;
        }
        if (!ReadEeChunk(cells.data(), count, start, bank)) {
            return false;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            // Cells of a bank never read are unknown, not wrong: only the written ones count.
            const auto at = static_cast<std::size_t>(start + i);
            const std::uint8_t read = cells[static_cast<std::size_t>(i)];
            if ((downloaded || written[at]) && read != shadow[at]) {
                m_eeProblem = "bank " + std::to_string(bank) + " address " + std::to_string(start + i) + " reads " +
                              std::to_string(read) + " where " + std::to_string(shadow[at]) + " was " +
                              (written[at] ? "written" : "read before the upload");
                return false;
            }
        }
    }
    return true;
}

void CTecInstrument::ResetSettingsImages()
{
    // Image and shadow end up equal, so an upload straight after this finds no differing cell.
    m_bank0Image = ee::UnknownBank<ee::kBank0Size>();
    m_bank0Shadow = m_bank0Image;
    m_bank1Image = ee::UnknownBank<ee::kBank1Size>();
    m_bank1Shadow = m_bank1Image;
    m_bank0Written.fill(false);
    m_bank1Written.fill(false);
    m_bank0Downloaded = false;
    m_bank1Downloaded = false;
}

} // namespace molvex
