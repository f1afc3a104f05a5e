#include "app/procedure/pending_cells.h"

namespace molvex {
namespace {

// The shared N makes arrays of unequal size a compile error.
template <std::size_t N>
int DifferingCells(const std::array<std::uint8_t, N>& a, const std::array<std::uint8_t, N>& b)
{
    int n = 0;
    for (std::size_t i = 0; i < N; ++i) {
        n += a[i] != b[i] ? 1 : 0;
    }
    return n;
}

} // namespace

int PendingCells(const CTecInstrument& link)
{
    return DifferingCells(link.m_bank0Image, link.m_bank0Shadow) +
           DifferingCells(link.m_bank1Image, link.m_bank1Shadow);
}

} // namespace molvex
