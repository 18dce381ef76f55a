// The in-memory index of callinfo.dat: reading the file into it, the
// check that it still stands for the file, and the search by station key.
#include "callinfo/callinfo_index.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <bit>
#include <numeric>

#include "callinfo/callinfo_file.h"
#include "kit/error_dialogs.h"
#include "kit/files.h"
#include "kit/screen.h"
#include "kit/shared.h"

namespace callinfo {
namespace {

CallInfoIndex gIndex;
bool gHaveIndex = false;
uint64_t gBuilds = 0;

// A file whose timestamps are this close to the moment it was read may be
// written again within the same timestamp tick of the file system (a
// jiffy on most, up to 10 ms), leaving size and times as they were. Such
// an index is not trusted beyond the next look-up.
constexpr int64_t kRacyNs = 50'000'000;

int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileIdentity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

// The file system's own clock, not the program's: the timestamps it is
// compared with are set by the kernel from it.
int64_t KernelNowNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return Nanoseconds(t);
}

// Reads the whole file into the index; false when it could not be opened.
bool ReadIntoIndex() {
  gHaveIndex = false;
  kit::RecordFile f;
  kit::OpenRecordFile(f, kCallInfoFileName, kCallInfoRecordSize);
  kit::DiskErrorDialog("Callinfo.dat");
  if (kit::Ui.ErrorReported) return false;
  // Taken before the file's state, so that any write after it lands on a
  // later timestamp unless the file was written within the margin.
  const int64_t now = KernelNowNs();
  struct stat st {};
  const bool known = fstat(f.fd, &st) == 0;
  const uint32_t count = kit::RecordCount(f, "Callinfo.dat");
  std::vector<uint8_t> bytes(size_t(count) * kCallInfoRecordSize);
  if (count > 0) kit::ReadRecords(f, 0, count, bytes.data(), "Lesen aus Callinfo.dat");
  kit::CloseRecordFile(f);
  kit::DiskErrorDialog("Callinfo.dat");
  BuildCallInfoIndex(gIndex, bytes.data(), count);
  gIndex.Identity = known ? IdentityOf(st) : FileIdentity{};
  const int64_t newest = std::max(gIndex.Identity.ModifiedNs, gIndex.Identity.ChangedNs);
  gIndex.Trusted = known && now - newest >= kRacyNs;
  gHaveIndex = true;
  ++gBuilds;
  return true;
}

}  // namespace

std::string_view CallInfoIndex::KeyOf(uint32_t pos) const {
  // The key is a leading part of the call: its characters follow the length byte.
  return {reinterpret_cast<const char*>(Record(pos)) + data::callinfo_field::kCall.offset + 1, KeyLength[pos]};
}

const uint8_t* CallInfoIndex::Record(uint32_t pos) const { return Bytes.data() + size_t(pos) * kCallInfoRecordSize; }

std::span<const uint32_t> CallInfoIndex::Matches(std::string_view key) const {
  if (Slots.empty()) return {};
  const size_t mask = Slots.size() - 1;
  for (size_t slot = StationKeyHash(key) & mask; Slots[slot] != 0; slot = (slot + 1) & mask) {
    const Run& run = Runs[Slots[slot] - 1];
    if (KeyOf(ByKey[run.First]) == key) return {ByKey.data() + run.First, run.Count};
  }
  return {};
}

void BuildCallInfoIndex(CallInfoIndex& index, const uint8_t* bytes, uint32_t count) {
  index.Count = count;
  index.Bytes.assign(bytes, bytes + size_t(count) * kCallInfoRecordSize);
  index.KeyLength.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* call = index.Record(i) + data::callinfo_field::kCall.offset;
    const std::string_view stored(reinterpret_cast<const char*>(call) + 1,
                                  std::min<size_t>(call[0], data::callinfo_field::kCall.capacity));
    index.KeyLength[i] = uint8_t(CallKeyView(stored).size());
  }
  index.ByKey.resize(count);
  std::iota(index.ByKey.begin(), index.ByKey.end(), 0u);
  // Stable: records of one station keep their file order, which decides
  // which district and which name the look-up takes.
  std::stable_sort(index.ByKey.begin(), index.ByKey.end(),
                   [&](uint32_t a, uint32_t b) { return index.KeyOf(a) < index.KeyOf(b); });
  index.Runs.clear();
  for (uint32_t i = 0; i < count; ++i) {
    if (i == 0 || index.KeyOf(index.ByKey[i]) != index.KeyOf(index.ByKey[i - 1])) index.Runs.push_back({i, 0});
    ++index.Runs.back().Count;
  }
  // At most half the slots taken, so that a probe ends soon.
  index.Slots.assign(std::bit_ceil(std::max<size_t>(16, 2 * index.Runs.size())), 0);
  const size_t mask = index.Slots.size() - 1;
  for (uint32_t r = 0; r < index.Runs.size(); ++r) {
    size_t slot = StationKeyHash(index.KeyOf(index.ByKey[index.Runs[r].First])) & mask;
    while (index.Slots[slot] != 0) slot = (slot + 1) & mask;
    index.Slots[slot] = r + 1;
  }
}

const CallInfoIndex* CurrentCallInfoIndex() {
  if (gHaveIndex && gIndex.Trusted) {
    struct stat st {};
    if (stat(kCallInfoFileName, &st) == 0 && IdentityOf(st) == gIndex.Identity) return &gIndex;
  }
  return ReadIntoIndex() ? &gIndex : nullptr;
}

const CallInfoIndex* LookupIndex() {
  if (gHaveIndex && gIndex.Trusted) {
    // The file the index was read from, unchanged: it could be opened
    // then, and its mode and owner are the same (a change moves ctime).
    struct stat st {};
    if (stat(kCallInfoFileName, &st) == 0 && IdentityOf(st) == gIndex.Identity) return &gIndex;
  }
  if (!kit::FileExists(kCallInfoFileName)) return nullptr;
  return CurrentCallInfoIndex();
}

void ForgetCallInfoIndex() {
  gHaveIndex = false;
  gIndex = CallInfoIndex{};
}

uint64_t CallInfoIndexBuilds() { return gBuilds; }

}  // namespace callinfo
