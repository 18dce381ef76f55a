// The QSO-number column of the log tables (the browser's and the edit
// screen's) and how it makes room for numbers longer than its six cells:
// it grows on its right by as many cells as the number needs and gives up
// as many padding cells of the columns beside it, so every separator and
// every field stays whole and the columns beyond the padding stay put.
// Numbers that fit change nothing: the tables look as they always have.
#pragma once
#include <string>
#include <vector>

namespace logedit {

struct NumberColumn {
  int First = 0;           // screen column of its first cell
  int Width = 6;           // its cells, grown ones included
  int Separator = 0;       // screen column of the separator on its right, as drawn unwidened
  std::vector<int> Given;  // padding columns given up, as drawn unwidened

  int Grown() const { return int(Given.size()); }
  // The screen column where what stands at `col` of the unwidened table
  // now stands.
  int At(int col) const;
  // A line of the unwidened table (code page 437, its first character at
  // screen column `left`) as it is drawn now: the number column's last cell
  // repeated (a blank where it is a letter), the given-up cells left out.
  std::string Line(const std::string& line, int left) const;
  // Where a number of `digits` digits starts: in `preferred` when it fits
  // from there, else as far right as the column lets it.
  int NumberAt(int digits, int preferred) const;
};

// The number column of a table for numbers of up to `digits` digits: six
// cells from `first`, the separator at first + 6; the padding columns in
// `spare` are given up in their order, one per digit past six, as far as
// there are (a longer number then runs on over the separator).
NumberColumn NumberColumnFor(int digits, int first, const std::vector<int>& spare);

// The digits of n (at least one).
int Digits(long long n);

}  // namespace logedit
