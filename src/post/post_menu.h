// The post-processing menu (main menu F9).
#pragma once

namespace post {
void PostProcessingMenu();
}
