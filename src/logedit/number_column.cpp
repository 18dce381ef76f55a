// The number column of the log tables and the room it makes.
#include "logedit/number_column.h"

#include <algorithm>
#include <cctype>

namespace logedit {

int NumberColumn::At(int col) const {
  if (col < Separator) return col;
  // Each given-up cell left of col takes back one cell of the shift: with Separator 6 and Given
  // {8, 9}, column 7 moves to 9 while column 10 stays.
  const int before = int(std::count_if(Given.begin(), Given.end(), [col](int g) { return g < col; }));
  return col + Grown() - before;
}

std::string NumberColumn::Line(const std::string& line, int left) const {
  std::string out;
  out.reserve(line.size() + size_t(Grown()));
  for (size_t i = 0; i < line.size(); ++i) {
    const int col = left + int(i);
    if (col == Separator && i > 0) {
      // Code page 437 bytes above 127 can be negative as plain char, which std::isalnum does not
      // accept.
      const unsigned char last = static_cast<unsigned char>(line[i - 1]);
      out.append(size_t(Grown()), std::isalnum(last) ? ' ' : char(last));
    }
    if (std::find(Given.begin(), Given.end(), col) == Given.end()) out += line[i];
  }
  return out;
}

int NumberColumn::NumberAt(int digits, int preferred) const {
  const int end = First + Width;  // first column past the number column
  // A number wider than the whole column starts at First and runs past its end.
  return preferred + digits <= end ? preferred : std::max(First, end - digits);
}


NumberColumn NumberColumnFor(int digits, int first, const std::vector<int>& spare) {
  NumberColumn c;
  c.First = first;
  c.Separator = first + 6;
  // The inner max keeps digits below 6 from wrapping to a huge size_t; 8 digits with one spare
  // column grow by 1.
  const size_t grow = std::min(spare.size(), size_t(std::max(0, digits - 6)));
  c.Given.assign(spare.begin(), spare.begin() + long(grow));
  c.Width = 6 + int(grow);
  return c;
}

int Digits(long long n) {
  int d = 1;
  // Zero and negative values skip the loop and count as one digit.
  for (; n >= 10; n /= 10) ++d;
  return d;
}

}  // namespace logedit
