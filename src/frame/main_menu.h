// The home screen of the program.
#pragma once

namespace frame {
[[noreturn]] void MainMenu();
}
