// The program's version: one place, read by every menu title, the contest
// screen, --version and the package build.
#pragma once

namespace kit {

constexpr const char* VersionText = "1.09";  // shown in every menu title

}  // namespace kit
