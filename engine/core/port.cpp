// The portability layer on POSIX (see port.h).
#include "engine/core/port.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/clock.h"

// Memory ------------------------------------------------------------------

void* OsAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }

// A size of 0 still asks for one byte, so a null result means that memory ran out.
void* OsAllocZero(size_t bytes) { return std::calloc(bytes ? bytes : 1, 1); }

void OsFree(void* block) { std::free(block); }

void OsMemMove(void* destination, const void* source, size_t count) {
    // memmove must not be given null pointers even for a count of 0, so an empty move is skipped.
    if (count) std::memmove(destination, source, count);
}

void OsMemSet(void* destination, int byte, int64_t count) {
    // Filled in pieces, each continuing where the last ended.
    constexpr int64_t kPiece = 64000;
    auto* p = static_cast<uint8_t*>(destination);
    // A count of 0 or less writes nothing. A count of 150000 is filled as 64000, 64000 and 22000.
    while (count > 0) {
        int64_t n = std::min(count, kPiece);
        std::memset(p, byte, static_cast<size_t>(n));
        p += n;
        count -= n;
    }
}

// Files -------------------------------------------------------------------

int OsOpenFile(const char* path, uint32_t flags) {
    if (!path) return -1;
    int mode;
    // Read-only wins over write-only when both are set. With neither, the file opens for both, so
    // kOsReadWrite needs no test.
    if (flags & kOsReadOnly)
        mode = O_RDONLY;
    else if (flags & kOsWriteOnly)
        mode = O_WRONLY;
    else
        mode = O_RDWR;
    if (flags & kOsCreateAlways) mode |= O_CREAT;
    bool truncate = flags & (kOsCreateAlways | kOsTruncate);
    // ftruncate needs a descriptor open for writing, so a read-only open leaves the cut to open
    // itself and clears the flag to skip the later steps.
    if (truncate && (mode & O_ACCMODE) == O_RDONLY) {
        mode |= O_TRUNC;  // no descriptor to cut it through
        truncate = false;
    }
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor from programs started by exec. The umask narrows 0666 for
        // a new file, and an open interrupted by a signal is tried again.
        fd = open(path, mode | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    bool known = fstat(fd, &st) == 0;
    // A folder opens on POSIX but is no file to read or write.
    if (known && S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    // Only a file that holds something is cut: ext4 writes every block of a
    // file that was truncated back to disk when it is closed, and the image's
    // temporary files, made empty beforehand, run to hundreds of megabytes.
    // Devices and pipes take no cut, as they took no O_TRUNC.
    if (truncate && known && S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    // Without the file's kind and size the cut is merely attempted. Its failure is ignored,
    // because the descriptor may belong to something that cannot be cut.
    if (truncate && !known) (void)!ftruncate(fd, 0);
    return fd;
}

// Repeats short reads until `count` bytes or the end of the file, so a smaller result means the
// end was reached: with 60 bytes left, a request for 100 returns 60. An error after some bytes
// returns -1 although the file position has moved.
int64_t OsReadFile(int handle, void* buffer, size_t count) {
    if (handle < 0) return -1;
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(handle, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t OsWriteFile(int handle, const void* buffer, size_t count) {
    if (handle < 0) return -1;
    auto* p = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(handle, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes no bytes counts as a failure; otherwise the loop might not end. Bytes
        // written by earlier rounds stay in the file.
        if (n <= 0) return -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t OsSeekFile(int handle, int64_t distance, int origin) {
    if (handle < 0) return -1;
    // 1 is the current position and 2 the end; any other value counts from the start.
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t r = lseek(handle, static_cast<off_t>(distance), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int OsCloseFile(int handle) {
    if (handle < 0) return -1;
    // Not repeated after EINTR, unlike read and write: Linux has released the descriptor by then,
    // and a second close could hit one that another thread just opened.
    return close(handle) == 0 ? 0 : -1;
}

int OsDeleteFile(const char* path) {
    if (!path) return -1;
    return unlink(path) == 0 ? 0 : -1;
}

int OsFileExists(const char* path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a missing target counts as absent, while a folder
    // counts as present.
    return path && stat(path, &st) == 0 ? 1 : 0;
}

int64_t OsFileSize(const char* path, uint32_t flags) {
    struct stat st {};
    if (!path || stat(path, &st) != 0) return -1;
    // Tested after stat, so a missing file still gives -1 and not 0.
    if (flags & kOsAssociatedPart) return 0;
    return static_cast<int64_t>(st.st_size);
}

int OsAddFileHook(const char*, uint8_t*, int32_t*) { return 0; }

// Portable tier -----------------------------------------------------------

void* PortAlloc(size_t bytes) { return OsAlloc(bytes); }
void PortFree(void* block) { OsFree(block); }
void PortMemSet(void* destination, int byte, int64_t count) { OsMemSet(destination, byte, count); }
void PortMemCopy(void* destination, const void* source, size_t count) {
    OsMemMove(destination, source, count);
}

int PortOpenFile(const char* path, uint32_t portFlags) {
    uint32_t flags = 0;
    if (portFlags & kPortReadOnly) flags |= kOsReadOnly;
    if (portFlags & kPortReadWrite) flags |= kOsReadWrite;
    if (portFlags & kPortTruncate) flags |= kOsTruncate;
    if (portFlags & kPortDenyWrite) flags |= kOsDenyWrite;
    // The first try is made without creating, so an existing file that opens keeps its content
    // unless kPortTruncate is set. Only when it fails does kPortCreate add kOsCreateAlways, which
    // creates the file and also implies a cut.
    int fd = OsOpenFile(path, flags);
    if (fd < 0 && (portFlags & kPortCreate)) fd = OsOpenFile(path, flags | kOsCreateAlways);
    return fd;
}

int PortOpenFile(const char* path, uint32_t portFlags, int) { return PortOpenFile(path, portFlags); }

int64_t PortReadFile(int handle, void* buffer, size_t count) { return OsReadFile(handle, buffer, count); }
int64_t PortWriteFile(int handle, const void* buffer, size_t count) {
    return OsWriteFile(handle, buffer, count);
}
int64_t PortSeekFile(int handle, int64_t distance, int origin) {
    return OsSeekFile(handle, distance, origin);
}
int PortCloseFile(int handle) { return OsCloseFile(handle); }

int64_t PortFileLength(const char* path) {
    int fd = OsOpenFile(path, kOsReadOnly);
    // -2 means that the path exists but cannot be opened as a file, a folder for instance; -1
    // means that it was not found or is null.
    if (fd < 0) return OsFileExists(path) ? -2 : -1;
    int64_t length = OsSeekFile(fd, 0, 2);
    OsCloseFile(fd);
    return length;
}

// Both pointers name the last byte of their block, not the first: with a count of 4 and a last
// byte at offset 9, the block starts at offset 6.
void PortCopyBackward(uint8_t* lastDestination, const uint8_t* lastSource, size_t count) {
    if (!count) return;
    // Same bytes as a copy from the end backwards, for either overlap.
    std::memmove(lastDestination - (count - 1), lastSource - (count - 1), count);
}

// Strings and paths -------------------------------------------------------

int OsStrICmp(const char* a, const char* b) {
    // Folds A-Z alone and ignores the locale, so the bytes of longer UTF-8 characters must match
    // exactly.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        int d = lower(*x) - lower(*y);
        // A shorter text ends the loop through the difference: "abc" against "AB" returns 'c' - 0
        // = 99. Equal texts stop at their common zero.
        if (d != 0 || *x == 0) return d;
    }
}

char* PortStrTok(char* text, const char* delimiters) {
    // Each thread has one position, so a second text started before the first is finished takes
    // over its place. A null `text` continues, and the text is modified, as with strtok.
    thread_local char* position = nullptr;
    return strtok_r(text, delimiters, &position);
}

// The result points into the caller's text; it may be written through only if that text is
// writable.
char* PortStrChr(const char* text, int ch) { return const_cast<char*>(std::strchr(text, ch)); }
char* PortStrRChr(const char* text, int ch) { return const_cast<char*>(std::strrchr(text, ch)); }

namespace {

// Bytes 0x80-0xBF, which in UTF-8 continue a character and do not start one.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one UTF-8 character of at most `available` bytes. Returns the
// bytes used (at least 1); a byte that starts no valid character gives
// U+FFFF in *cp.
size_t DecodeUtf8(const unsigned char* s, size_t available, uint32_t* cp) {
    unsigned char c = s[0];
    size_t n;
    uint32_t value;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2;
        value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        value = c & 0x07;
    } else {
        *cp = 0xFFFF;
        return 1;
    }
    // A character cut off by the end of the text uses up one byte, so the caller's loop still
    // moves on and looks at the next byte afresh.
    if (n > available) {
        *cp = 0xFFFF;
        return 1;
    }
    for (size_t i = 1; i < n; ++i) {
        if (!IsContinuation(s[i])) {
            *cp = 0xFFFF;
            return 1;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        value = value << 6 | (s[i] & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values beyond Unicode and surrogates. C0 80, for example, decodes to
    // 0, below the minimum of 0x80 for two bytes. Unlike the failures above, this one uses up the
    // whole sequence.
    if (value < kMin[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFF;
    *cp = value;
    return n;
}

// What a UCS-2 name stores for a character: '_' for what it cannot hold.
uint16_t Ucs2Of(uint32_t cp) { return cp > 0xFFFD ? uint16_t{'_'} : static_cast<uint16_t>(cp); }

// Writes 1 to 4 bytes without a closing zero and returns their number: U+00E9 becomes C3 A9. The
// caller keeps surrogates and values above 0x10FFFF out.
size_t EncodeUtf8(uint32_t cp, char out[4]) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | cp >> 12);
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | cp >> 18);
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace

// Returns the bytes copied without the zero. The source is scanned for at most `size` bytes, and
// the two buffers must not overlap.
size_t OsCopyText(char* destination, size_t size, const char* source) {
    if (!destination || size == 0) return 0;
    if (!source) source = "";
    size_t n = strnlen(source, size);
    if (n >= size) {
        // With size 4 and the bytes 61 62 C3 A9, n starts at 3, where A9 is a continuation byte,
        // and drops to 2, so "ab" is copied and no half character.
        n = size - 1;
        // Back off to the start of the character that would be cut.
        while (n > 0 && IsContinuation(static_cast<unsigned char>(source[n]))) --n;
    }
    std::memcpy(destination, source, n);
    destination[n] = '\0';
    return n;
}

// Steps back one whole UTF-8 character, but not past `start`.
const char* PortCharPrev(const char* start, const char* current) {
    if (current <= start) return start;
    const char* p = current - 1;
    while (p > start && IsContinuation(static_cast<unsigned char>(*p))) --p;
    return p;
}

const char* VcdPathFileName(int kind, const char* path) {
    // No UTF-8 byte of a longer character equals '\', so a byte search is
    // as good as a character walk.
    const char* slash = std::strrchr(path, '\\');
    const char* name = slash ? slash + 1 : path;
    // For A\b.tar.gz a non-zero kind gives b.tar.gz, and kind 0 gives .tar.gz, from the first dot
    // of the name. Without a dot, kind 0 gives the empty end of the text.
    if (kind != 0) return name;
    const char* dot = std::strchr(name, '.');
    return dot ? dot : name + std::strlen(name);
}

char* VcdPathFileName(int kind, char* path) {
    // The cast selects the const overload; without it this function would call itself endlessly.
    return const_cast<char*>(VcdPathFileName(kind, static_cast<const char*>(path)));
}

// Joliet text -------------------------------------------------------------

size_t AnsiToUcs2Be(uint8_t* destination, const char* source, size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    // `length` counts source bytes, and a zero ends the text earlier. Every character uses at
    // least one byte and gives two, so 2 * length bytes of destination are enough. No closing zero
    // is written.
    size_t end = strnlen(source, length), used = 0, count = 0;
    while (used < end) {
        uint32_t cp;
        used += DecodeUtf8(s + used, end - used, &cp);
        uint16_t u = Ucs2Of(cp);
        destination[2 * count] = static_cast<uint8_t>(u >> 8);
        destination[2 * count + 1] = static_cast<uint8_t>(u & 0xFF);
        ++count;
    }
    return count;
}

// Uses the same decoder as AnsiToUcs2Be, so for a whole text both give the same count; the
// destination then needs twice that many bytes.
size_t AnsiUcs2Length(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t total = std::strlen(text), used = 0, count = 0;
    while (used < total) {
        uint32_t cp;
        used += DecodeUtf8(s + used, total - used, &cp);
        ++count;
    }
    return count;
}

size_t Ucs2BeToAnsi(char* destination, size_t destinationSize, const uint8_t* source,
                    size_t length) {
    if (!destination || destinationSize == 0) return 0;
    size_t out = 0;
    // `length` is in bytes, and an odd last byte is ignored.
    size_t chars = length / 2;
    for (size_t i = 0; i < chars; ++i) {
        uint32_t cp = static_cast<uint32_t>(source[2 * i]) << 8 | source[2 * i + 1];
        if (cp == 0) break;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < chars) {
            uint32_t low = static_cast<uint32_t>(source[2 * i + 2]) << 8 | source[2 * i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                // extra step of i skips the low half, which has been used.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // A lone surrogate has no UTF-8 form; the rest of the name stays.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = '_';
        char bytes[4];
        size_t n = EncodeUtf8(cp, bytes);
        // The 1 keeps room for the zero. A character that does not fit whole ends the text, so the
        // result is a clean prefix with no gaps.
        if (out + n + 1 > destinationSize) break;
        std::memcpy(destination + out, bytes, n);
        out += n;
    }
    destination[out] = '\0';
    return out;
}

// `count` is in characters, so twice as many bytes are written, high byte first.
void Ucs2BeFill(uint8_t* destination, uint16_t character, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        destination[2 * i] = static_cast<uint8_t>(character >> 8);
        destination[2 * i + 1] = static_cast<uint8_t>(character & 0xFF);
    }
}

// Time and process --------------------------------------------------------

int64_t OsTime() { return GetClock().TimeSeconds(); }
int64_t OsTimeSeconds(int64_t value) { return value; }
void OsSleep(uint32_t milliseconds) { GetClock().SleepMs(milliseconds); }
uint32_t OsGetTickCount() { return GetClock().TickMs(); }

void OsGetProcessId(uint32_t* high, uint32_t* identifier) {
    // The high part is 0, so the sum that ZorNewInstance takes as its handle is the process id
    // itself.
    if (high) *high = 0;
    if (identifier) *identifier = GetClock().ProcessId();
}

// Byte order --------------------------------------------------------------

void OsFromLittleEndian(void* field, int width) {
    if constexpr (std::endian::native == std::endian::big) {
        // Other widths are left as they are. On a little-endian machine the field already has the
        // right order and is not touched.
        if (width == 2 || width == 4) OsReverseBytes(field, static_cast<size_t>(width));
    } else {
        (void)field;
        (void)width;
    }
}

void OsReverseBytes(void* buffer, size_t length) {
    if (length < 2) return;
    auto* p = static_cast<uint8_t*>(buffer);
    std::reverse(p, p + length);
}

// User interface ----------------------------------------------------------

namespace {
std::atomic<OsMessageHandler> g_messageHandler{nullptr};
std::atomic<OsKeyStateHandler> g_keyHandler{nullptr};
}  // namespace

void OsSetUiHandlers(OsMessageHandler message, OsKeyStateHandler keys) {
    // The two stores are separate, so another thread may briefly see the new message handler with
    // the old key handler.
    g_messageHandler.store(message);
    g_keyHandler.store(keys);
}

void OsShowMessage(void* window, const char* text, const char* caption) {
    // Loaded once, so the pointer that was tested is the one called even if the handler is
    // replaced in between.
    if (OsMessageHandler h = g_messageHandler.load()) {
        h(window, text, caption);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

uint32_t OsCtrlShiftState() {
    OsKeyStateHandler h = g_keyHandler.load();
    return h ? h() : 0;
}

// Module path -------------------------------------------------------------

namespace {

std::string FindModulePath() {
    Dl_info info{};
    // Asks the loader which file contains this very function: the shared library if the engine is
    // in one, else the program.
    if (dladdr(reinterpret_cast<void*>(&FindModulePath), &info) && info.dli_fname &&
        info.dli_fname[0]) {
        char resolved[PATH_MAX];
        // The loader's name may be relative, so it is resolved against the current folder; if that
        // fails, the program's file is used.
        if (realpath(info.dli_fname, resolved)) return resolved;
    }
    // The engine is linked into the program itself (or the loader gave no
    // usable name): the program's own file.
    char exe[PATH_MAX];
    // readlink adds no closing zero, hence the byte held back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = '\0';
    return exe;
}

}  // namespace

const char* OsEngineModulePath() {
    // Worked out on the first call, which C++ makes thread-safe for a local static, and then kept,
    // so the returned pointer stays valid until the statics are destroyed at exit.
    static const std::string path = FindModulePath();
    return path.c_str();
}
