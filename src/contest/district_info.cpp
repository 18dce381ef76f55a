// District check and district information window: not built yet.
#include "contest/district_table.h"
namespace contest {
bool CheckDistrict(const std::string&) { return false; }
void ShowDistrictInfo() {}
}
