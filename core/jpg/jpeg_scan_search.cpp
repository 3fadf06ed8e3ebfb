#include "core/jpg/jpeg_scan_search.h"

// The search arrives in a later step; until then levels 3 and 4 use the standard script.
void search_scan_script(const CoefficientImage& image, unsigned level, ScanScript* script) {
  (void)image;
  (void)level;
  script->count = 0;
}
