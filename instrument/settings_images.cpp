// Whole-bank moves between the instrument's EE and the link's images.

#include "instrument/tec_instrument.h"

namespace molvex {

bool CTecInstrument::DownloadSettings()
{
    if (m_isPendrix) {
        return true;  // the second brand's banks are never read
    }
    if (!ReadEeBlock(m_bank0Image.data(), ee::kBank0Size, 0, 0)) {
        return false;
    }
    m_bank0Shadow = m_bank0Image;
    if (!ReadEeBlock(m_bank1Image.data(), ee::kBank1Size, 0, 1)) {
        return false;
    }
    m_bank1Shadow = m_bank1Image;
    return true;
}

bool CTecInstrument::UploadSettings()
{
    return WriteEeBlock(m_bank0Image.data(), m_bank0Shadow.data(), ee::kBank0Size, 0, 0) &&
           WriteEeBlock(m_bank1Image.data(), m_bank1Shadow.data(), ee::kBank1Size, 0, 1);
}

} // namespace molvex
