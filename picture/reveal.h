// reveal.h: the title card and the steps that put it on the screen.
#pragma once

#include <cstdint>

// The card as a 256-colour PCX file: a 128-byte header, the run-length code
// of the 320x200 pixels, the marker 0Ch and 768 palette bytes.
extern const uint8_t PictureFile[];
extern const uint32_t PictureFileSize;

inline constexpr uint16_t PictureCodeStart = 128;  // the header is skipped, not read

// The short pause before every item of the code, and the long one.
void item_pause();
void long_pause();

// Decodes `file`'s run-length code into VideoMemory from offset 0, an item
// pause before every item, until the screen offset passes 64000; returns the
// offset in `file` where it stopped. It reads nothing past `size` bytes: at
// the end of the file it stops there.
uint16_t reveal_picture(const uint8_t* file, uint32_t size);

// Loads all 256 DAC entries from the 768 bytes of `file` at `offset`, each
// 8-bit component shifted down to 6 bits; of a palette cut short by the end
// of the file only the components there.
void apply_picture_palette(const uint8_t* file, uint32_t size, uint16_t offset);
