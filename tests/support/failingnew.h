#pragma once

// Allocations fail from the armed one on, as when memory runs out: a test
// that compiles failingnew.cpp in has every allocation of the program go
// through its operator new.

// -1: not armed; n: n more allocations succeed, then each one throws std::bad_alloc.
extern long g_allocationsLeft;
