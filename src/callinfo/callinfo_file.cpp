// Callinfo file: not built yet.
#include "callinfo/callinfo_file.h"
namespace callinfo {
void DecodeCallInfo(const uint8_t*, CallInfoRecord&) {}
void EncodeCallInfo(const CallInfoRecord&, uint8_t*) {}
std::string CallKey(std::string_view call) { return std::string(call); }
LookupValues Lookup;
void LookupCallInfo(const std::string&, std::string&) {}
}
