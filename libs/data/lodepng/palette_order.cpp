#include "palette_order.h"

// Only mode 0 (the palette stays as the colour choice made it) exists so far.
void order_palette(uint8_t* raw_rgba, unsigned width, unsigned height, uint8_t* palette, size_t n,
                   const PaletteOrderParams& params) {
  (void)raw_rgba;
  (void)width;
  (void)height;
  (void)palette;
  (void)n;
  (void)params;
}
