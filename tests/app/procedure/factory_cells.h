#pragma once
// The EE cells a factory run wrote, read from what the unit received, and the full set
// of factory cells, for tests of what a run sends.

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace molvex::testing {

// (bank, address)
using CellSet = std::set<std::pair<int, int>>;

// The cells written by the "!!WRITE" texts among `lines`; a cell written twice fails the test.
CellSet WrittenCells(const std::vector<std::string>& lines);

// Every factory cell, with `serial` as the serial number.
CellSet AllFactoryCells(const std::string& serial);

} // namespace molvex::testing
