#pragma once
// What the DOS runtime (runtime.cpp, start.S) offers the DOS platform.

#include <cstddef>
#include <cstdint>

extern "C" {
// The PSP's segment, kept by the start-up code.
extern std::uint16_t dos_psp_segment;
// INT 24h handler that fails every critical error (start.S); a code-segment offset.
void dos_critical_error_fail();
}

// Ends the run through the new-handler (the program's fatal report of "Out of memory") when the
// stack has grown past its bottom, before anything more is written.
void DosCheckStack();

// Memory figures of the run so far, for measurements.
struct DosMemoryUse {
  std::size_t heapPeak;   // most heap bytes in use at once, block headers included
  std::size_t heapSize;   // bytes of the heap, the reserve for the report included
  std::size_t stackPeak;  // deepest the stack went, in bytes from its top
  std::size_t stackSize;
};
DosMemoryUse DosMemoryFigures();
