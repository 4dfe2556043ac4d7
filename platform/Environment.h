// Process-wide environment settings the program makes at start-up.
#pragma once

#include <string>

namespace rovane {

// OpenMP threads wait passively unless the user chose otherwise: busy-waiting
// workers stall other programs on shared machines. Where the user set no
// policy, the program starts itself again (same arguments) with the passive
// one; first thing in main.
void ConfigureOpenMpWaitPolicy(char** argv);

// The folder holding the running executable (from /proc/self/exe); empty when
// it cannot be found.
std::string ExecutableFolder();

// What the machine can hold at most: its memory and its swap, in bytes
// (from /proc/meminfo, read each time; the memory alone when that fails).
unsigned long long MachineMemoryBytes();

// The user's home folder: $HOME, else the password database, else ".".
std::string HomeFolder();

}  // namespace rovane
