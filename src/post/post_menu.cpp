// Post-processing menu: not built yet.
#include "post/post_menu.h"
namespace post {
void PostProcessingMenu() {}
}
