// Sorting the log by one of the five kinds of the browser's sort menu:
// 1 date and time, 2 band, 3 mode, 4 call sign, 5 district.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "data/qso_record.h"

namespace logedit {

// The compare key of a record for a sort kind 1..5, at most 13 characters.
std::string SortKey(const data::QsoRecord& rec, int kind);

// The order the log's quicksort gives records with these keys: element p of
// the result is the old position of the record that ends up at position p.
// Equal keys come out in the order the quicksort's exchanges leave them.
std::vector<uint32_t> SortOrder(const std::vector<std::string>& keys);

// How narrow the sort's keys may be: 8 bytes where the keys of the log
// differ in few enough bits, else 16 (up to 2^20 records); 16 at most; or
// always 24, as a log above 2^20 records has them.
enum class KeyWidth { kCompact, kNarrow, kWide };

// The same order for the records of a log held in memory (count records of
// bytes), with the keys of the given kind: what the sort writes. With
// threads > 1 the parts of the first ranges are sorted on that many
// threads at once, as the sort of a long log does.
std::vector<uint32_t> SortOrderOfLog(const uint8_t* bytes, uint32_t count, int kind,
                                     KeyWidth narrowest = KeyWidth::kCompact, unsigned threads = 1);

// The bytes per key the sort of these records moves: 8, 16 or 24.
int SortKeyBytes(const uint8_t* bytes, uint32_t count, int kind);

// Sorts the log by kind 1..5 and leaves it open. The log on disk is the old
// or the sorted one at every moment.
void SortLog(int kind);

}  // namespace logedit
