// The MS-DOS version the program behaves as: 3 or later everywhere but on MS-DOS itself, where
// the output file can be closed outright.
#pragma once

inline int dos_major_version() { return 3; }
