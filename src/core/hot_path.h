#pragma once

// Marks a function that runs on every tick of an idle node. The compiler gathers such
// functions in one part of the program text, so that a wake-up after the 20 ms sleep, which
// finds the caches cold, touches a few pages of code instead of one in each subsystem's file.
#if defined(__GNUC__)
#define SKARVION_HOT [[gnu::hot]]
#else
#define SKARVION_HOT
#endif
