// page.h: the web backend's bond with the page's driver (web/korvalin.js).
#pragma once

#include <cstdint>

#include "device.h"

#define KORVALIN_PAGE_IMPORT(name) __attribute__((import_module("korvalin"), import_name(name)))
#define KORVALIN_PAGE_EXPORT(name) extern "C" __attribute__((export_name(name)))

// What the page provides. The first two suspend the module until the page
// resumes it (asyncify: make web lists them as the only suspending imports).
extern "C" {
// Retrace k has begun, due at due_ms on the show's clock: the page takes the
// frame and returns once its moment has come (at once in the test mode).
KORVALIN_PAGE_IMPORT("retrace") void page_retrace(uint32_t k, double due_ms);
// Runs the program at `path` to its end on a copy of this module's block and
// copies the block back: 0, or a DOS error code when it could not start.
KORVALIN_PAGE_IMPORT("run") uint16_t page_run(const char* path, const char* tail);
// This program's name, as the page started it, into out[0..size-1].
KORVALIN_PAGE_IMPORT("name") void page_name(char* out, uint32_t size);
// One line for the page's note.
KORVALIN_PAGE_IMPORT("note") void page_note(const char* line);
}

namespace web {

// The virtual PC of this module, and the retrace of its last frame.
device::Block* block();
uint32_t last_retrace();

}  // namespace web
