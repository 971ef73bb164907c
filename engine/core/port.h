// The portability layer: memory, files, strings, Joliet text, time and byte
// order, with one failure convention (-1, or a null block). The Os tier sits
// on POSIX and the C++ runtime; the Port tier is what the index files and
// tables use, with its own open flags mapped onto the Os ones.
//
// Keeps no state of its own (PortStrTok's position is per thread) and may be
// called from any thread. Text is UTF-8; Joliet names are UCS-2 big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// OsOpenFile flags.
constexpr uint32_t kOsReadOnly = 0x1;
constexpr uint32_t kOsWriteOnly = 0x2;
constexpr uint32_t kOsReadWrite = 0x4;  // selects neither of the two above
constexpr uint32_t kOsCreateAlways = 0x8;
constexpr uint32_t kOsTruncate = 0x10;
constexpr uint32_t kOsDenyRead = 0x100;
constexpr uint32_t kOsDenyWrite = 0x200;

// PortOpenFile flags (0: open an existing file for reading and writing).
constexpr uint32_t kPortReadWrite = 0x2;
constexpr uint32_t kPortReadOnly = 0x10;
constexpr uint32_t kPortDenyWrite = 0x20;
constexpr uint32_t kPortCreate = 0x100;
constexpr uint32_t kPortTruncate = 0x200;

// OsFileSize flag: the size of the file's associated part (always 0 here).
constexpr uint32_t kOsAssociatedPart = 0x20;

// Memory.
void* OsAlloc(size_t bytes);
void* OsAllocZero(size_t bytes);
void OsFree(void* block);
void OsMemMove(void* destination, const void* source, size_t count);
// Fills in pieces of at most 64,000 bytes; a count of 0 or less does nothing.
void OsMemSet(void* destination, int byte, int64_t count);

// Files. A handle is a descriptor; -1 is failure. Sharing flags are accepted
// and have no effect here (POSIX has no mandatory sharing modes).
int OsOpenFile(const char* path, uint32_t flags);
int64_t OsReadFile(int handle, void* buffer, size_t count);
int64_t OsWriteFile(int handle, const void* buffer, size_t count);
// origin 0 start, 1 current, 2 end (any other value counts as 0).
int64_t OsSeekFile(int handle, int64_t distance, int origin);
int OsCloseFile(int handle);
int OsDeleteFile(const char* path);
// Bit 0 set when the path names an existing file or folder.
int OsFileExists(const char* path);
// The size, or -1 when the file does not exist.
int64_t OsFileSize(const char* path, uint32_t flags);
// Called for every file added without the engine's attribute bytes; leaves
// the buffer alone.
int OsAddFileHook(const char* sourcePath, uint8_t* systemUse, int32_t* length);

// Portable tier.
void* PortAlloc(size_t bytes);
void PortFree(void* block);
void PortMemSet(void* destination, int byte, int64_t count);
void PortMemCopy(void* destination, const void* source, size_t count);
int PortOpenFile(const char* path, uint32_t portFlags);
int PortOpenFile(const char* path, uint32_t portFlags, int ignored);
int64_t PortReadFile(int handle, void* buffer, size_t count);
int64_t PortWriteFile(int handle, const void* buffer, size_t count);
int64_t PortSeekFile(int handle, int64_t distance, int origin);
int PortCloseFile(int handle);
// The length; -1 when the file does not exist, -2 when it exists but
// cannot be opened.
int64_t PortFileLength(const char* path);
// Copies `count` bytes ending at the two given last bytes, from the end
// backwards (opens a gap in a table).
void PortCopyBackward(uint8_t* lastDestination, const uint8_t* lastSource, size_t count);

// Strings and paths.
int OsStrICmp(const char* a, const char* b);
char* PortStrTok(char* text, const char* delimiters);
char* PortStrChr(const char* text, int ch);
char* PortStrRChr(const char* text, int ch);
// Copies `source` into `destination` of `size` bytes, always terminated,
// cutting only between UTF-8 characters. Returns the bytes copied without
// the zero. A null source copies an empty text; a size of 0 writes nothing.
size_t OsCopyText(char* destination, size_t size, const char* source);
// The start of the UTF-8 character before `current` (never before `start`).
const char* PortCharPrev(const char* start, const char* current);
// Image paths use '\'. Non-zero kind: the part after the last backslash (the
// whole path when there is none). Kind 0: the first dot of that part (the
// end of the path when it has none).
const char* VcdPathFileName(int kind, const char* path);
char* VcdPathFileName(int kind, char* path);

// Joliet text. AnsiToUcs2Be converts up to `length` bytes of UTF-8 (or up to
// a zero byte) into UCS-2 big-endian, unterminated; `destination` holds
// 2 x AnsiUcs2Length(source) bytes (never more than 2 x length). Characters
// UCS-2 cannot hold, and bytes that are not UTF-8, become '_'. Returns the
// number of characters stored.
size_t AnsiToUcs2Be(uint8_t* destination, const char* source, size_t length);
size_t AnsiUcs2Length(const char* text);
// Converts `length` bytes of UCS-2 big-endian into UTF-8, stopping at a zero
// character; writes at most destinationSize bytes with the terminating zero
// and never cuts a character. Returns the bytes written without the zero.
size_t Ucs2BeToAnsi(char* destination, size_t destinationSize, const uint8_t* source,
                    size_t length);
void Ucs2BeFill(uint8_t* destination, uint16_t character, size_t count);

// Time and process (through the engine clock).
int64_t OsTime();
int64_t OsTimeSeconds(int64_t value);
void OsSleep(uint32_t milliseconds);
uint32_t OsGetTickCount();
void OsGetProcessId(uint32_t* high, uint32_t* identifier);

// Byte order.
void OsFromLittleEndian(void* field, int width);
void OsReverseBytes(void* buffer, size_t length);

// User interface of the SCSI scans' diagnostics. The engine has no windows:
// the main program installs handlers; without one a message goes to
// standard error and the key state reads 0.
typedef void (*OsMessageHandler)(void* window, const char* text, const char* caption);
typedef uint32_t (*OsKeyStateHandler)();
void OsSetUiHandlers(OsMessageHandler message, OsKeyStateHandler keys);
void OsShowMessage(void* window, const char* text, const char* caption);
// Bit 0: Ctrl and Shift both held.
uint32_t OsCtrlShiftState();

// The full path of the module that holds the engine (the shared library, or
// the program the engine is linked into); empty when it cannot be found.
const char* OsEngineModulePath();
