// Contest entry screen: not built yet.
#include "contest/entry_screen.h"
namespace contest {
EntryState Entry;
void ContestScreen() {}
}
