// The LZ expansion functions: SZDD ("compress.exe") sources expanded, any other source copied.
#pragma once

#include <cstdint>
#include <string>

// Results below zero, with the old library's meaning.
inline constexpr int LZERROR_BADINHANDLE = -1;
inline constexpr int LZERROR_BADOUTHANDLE = -2;
inline constexpr int LZERROR_READ = -3;
inline constexpr int LZERROR_WRITE = -4;
inline constexpr int LZERROR_GLOBALLOC = -5;
inline constexpr int LZERROR_GLOBLOCK = -6;
inline constexpr int LZERROR_BADVALUE = -7;
inline constexpr int LZERROR_UNKNOWNALG = -8;

inline constexpr std::uint16_t OF_READ = 0x0000;
inline constexpr std::uint16_t OF_CREATE = 0x1000;

// What a failed open leaves for its caller: the system's error number.
struct OFSTRUCT
{
    int nErrCode = 0;
};

// Opens `fileName` for reading (OF_READ) or creates it for writing (OF_CREATE) and returns a
// handle (0 or more), or LZERROR_BADINHANDLE / LZERROR_BADOUTHANDLE when the file cannot be
// opened or created, LZERROR_BADVALUE for another style. `reOpenBuf` may be null.
//
// A created file is written beside its name and takes the name only when a copy into it
// succeeded (or at LZClose when nothing was copied): a failed copy never leaves a partly
// written file, and an existing file of that name stays as it was.
int LZOpenFile(const char *fileName, OFSTRUCT *reOpenBuf, std::uint16_t style);

// Copies the source into the destination, expanding an SZDD source. Returns the number of bytes
// written, or an LZERROR_ code: LZERROR_READ for a source cut short or unreadable,
// LZERROR_UNKNOWNALG for a compression mode other than 'A', LZERROR_WRITE when the destination
// cannot take the bytes (full disk, size limit). The destination gets the source's permission
// bits, writable by its owner; its bytes are synced to disk before it takes its name, and its
// folder after.
long CopyLZFile(int source, int dest);

// Why the last copy into `dest` failed, for the user: the system's reason ("No space left on
// device"), or what is wrong with a source that does not hold what its header says; empty when
// it did not fail. Ask before LZClose.
std::string lzFailureReason(int dest);

// Closes a handle from LZOpenFile; an unknown handle is ignored.
void LZClose(int handle);
