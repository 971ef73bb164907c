// The streamer and the image-file sink (see stream.h).
#include "engine/image/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/core/error_params.h"
#include "engine/core/error_stack.h"
#include "engine/core/port.h"
#include "engine/image/apple_partition.h"
#include "engine/image/db_bytes.h"
#include "engine/image/iso_build.h"
#include "engine/image/iso_records.h"
#include "engine/image/layout.h"
#include "engine/image/read_ahead.h"
#include "engine/image/vcd_context.h"

namespace {

constexpr uint32_t kMarkMode1 = 190, kMarkMode2 = 189;
constexpr uint32_t kDescriptionBatch = 200;
constexpr uint32_t kReadChunkSectors = 32;  // raw-sector sources and Mode 2 reads
constexpr uint32_t kSequentialHint = 1u << 20;
// Sources at least this large go to a sink that can copy them straight.
constexpr uint32_t kDirectCopyMin = 1u << 20;
// Pieces parsed ahead of the one being placed, so that their files can be
// read ahead.
constexpr uint32_t kPiecesAhead = 512;

uint32_t g_imageTrackCode = 0;

// Pushes the code and gives -1. Through the streamer 0 means go on, while a code from the sink or
// the yield is passed up as it is, without a push here.
int Failed(uint32_t code) {
    VcdErrPush(code);
    return -1;
}

// One entry of the layout. The position is a byte position in the track, sector heads included,
// while the size counts source bytes. Either stored or path is filled, depending on the kind.
struct Piece {
    uint32_t position = 0;
    uint8_t kind = 0;
    uint16_t flags = 0;
    uint32_t size = 0;
    uint32_t stored = 0;
    std::string path;
    bool ahead = false;  // queued for reading ahead
};

// Where a source file's bytes come from: its descriptor, or what was read
// ahead of it.
struct FileBytes {
    int fd = -1;
    const uint8_t* ahead = nullptr;
    size_t left = 0;
    // Read-ahead bytes behave like a file: a read past the end gives fewer bytes, then 0. The copy
    // loops therefore need not know which source they have.
    int64_t Read(uint8_t* p, size_t count) {
        if (fd >= 0) return OsReadFile(fd, p, count);
        size_t n = std::min(count, left);
        if (n) memcpy(p, ahead, n);
        ahead += n;
        left -= n;
        return int64_t(n);
    }
};

// Goes on after short reads, so fewer bytes than asked mean the end of the file. The descriptor's
// own offset does not move, which lets the index, the descriptions and the stored pieces be read
// from one layout file in turn.
int64_t PreadFull(int fd, uint8_t* p, size_t count, uint64_t at) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, p + done, count - done, off_t(at + done));
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

// Builds the track in buffers that the sink supplies. Run asks for the first buffer, then parses
// and places the pieces in order; each copy routine fills at Cursor and calls Advance, which hands
// a full buffer to the sink. End must follow Run, also after a failure, so that the sink can
// close. An object serves one run.
class Streamer {
public:
    Streamer(VcdContext* ctx, bool mode2, uint32_t bufferSize, ImageSink sink, ImageYield yield,
             ProgressBlock* block)
        : mode2_(mode2), ss_(mode2 ? kMode2SectorSize : kIsoSectorSize), sink_(sink), yield_(yield), block_(block) {
        perPiece_ = VcdPieceSectors(bufferSize, ss_);
        if (ctx && (apple_ = VcdHfsSource(ctx))) {
            // The partitions follow the whole track, post-gap included.
            appleFirst_ = uint64_t(ctx->space->startSector) + uint64_t(VcdGetSizeSectors(ctx, 2));
        }
    }
    ~Streamer() {
        for (int fd : {layout_, second_})
            if (fd >= 0) close(fd);
    }

    int Run(const char* layoutPath, const char* secondPath) {
        // Without room for one sector, Room would stay 0 and the copy loops would never advance.
        if (perPiece_ == 0) return Failed(22);
        if (int r = Ask(0)) return r;
        layout_ = open(layoutPath, O_RDONLY);
        if (layout_ < 0) {
            ErrParamSetDiskPath(layoutPath);
            return Failed(28);
        }
        if (secondPath && (second_ = open(secondPath, O_RDONLY)) < 0) {
            ErrParamSetDiskPath(secondPath);
            return Failed(28);
        }
        uint8_t head[4 * kLayoutHeadValues];
        if (PreadFull(layout_, head, sizeof head, 0) != int64_t(sizeof head)) return Failed(3);
        uint32_t descriptionPos = vcddb::GetLE32(head + 8);
        // Positions in the layout start at this value, not at 0, so the gap before the first piece
        // is measured from here.
        start_ = vcddb::GetLE32(head + 16);
        placed_ = start_;
        // The map goes first and moves placed_ beyond the start; Place then drops the sectors of
        // stored pieces that it already covers.
        if (apple_) {
            if (int r = SendAppleMap()) return r;
        }
        // The index area runs up to the descriptions.
        if (descriptionPos < sizeof head) return Failed(22);
        // The check above keeps this unsigned difference from wrapping to a huge size.
        std::vector<uint8_t> index(descriptionPos - sizeof head);
        if (PreadFull(layout_, index.data(), index.size(), sizeof head) != int64_t(index.size())) return Failed(3);
        // The list of positions ends at the value 0xFFFFFFFF or, without one, at the end of the
        // area: 12 bytes with no end mark give 3 pieces.
        uint32_t count = 0;
        while (4 * count + 4 <= index.size() && vcddb::GetLE32(index.data() + 4 * count) != uint32_t(-1)) ++count;
        std::vector<uint8_t> batch;
        std::deque<Piece> parsed;
        uint32_t next = 0;  // the next piece to parse
        for (uint32_t i = 0; i < count; ++i) {
            for (; next < count && next < i + kPiecesAhead; ++next) {
                // Descriptions are read 200 at a time: piece 450 is entry 50 of the batch that
                // starts at 400. The batch is cleared first because the last one usually reaches
                // past the end of the file. Parse copies what it needs, so waiting pieces outlive
                // their batch.
                if (next % kDescriptionBatch == 0) {
                    batch.assign(size_t(kDescriptionBatch) * kLayoutDescriptionSize, 0);
                    int64_t got = PreadFull(layout_, batch.data(), batch.size(),
                                            uint64_t(descriptionPos) + uint64_t(next) * kLayoutDescriptionSize);
                    if (got < 0) return Failed(3);
                }
                parsed.push_back(Parse(vcddb::GetLE32(index.data() + 4 * next),
                                       batch.data() + size_t(next % kDescriptionBatch) * kLayoutDescriptionSize));
            }
            // The loop above has parsed at least piece i, so the queue is not empty here.
            Piece p = std::move(parsed.front());
            parsed.pop_front();
            if (yield_) {
                // Only a positive answer stops the stream; it becomes Run's result.
                int32_t y = yield_(block_);
                if (y > 0) return y;
            }
            if (int r = Place(p)) return r;
        }
        return Finish();
    }

    // The sink's final call: its code when it answers one.
    uint32_t End() {
        ImageSinkAnswer a = sink_.call(sink_.state, -1, block_);
        // A code above 0xFFFF counts as no code.
        return a.code <= 0xFFFF ? a.code : 0;
    }

private:
    // The piece a layout description names; a small plain file is queued
    // to be read ahead.
    Piece Parse(uint32_t position, const uint8_t* d) {
        Piece p;
        p.position = position;
        p.kind = d[0];
        p.flags = vcddb::GetLE16(d + 1);
        p.size = vcddb::GetLE32(d + 3);
        // The same bytes hold an offset for stored pieces and a path for the others. The length is
        // bounded, so a path without a closing zero does not run out of its field.
        if (p.kind == kPieceStored || p.kind == kPieceSecond) p.stored = vcddb::GetLE32(d + 7);
        else p.path.assign(reinterpret_cast<const char*>(d + 7), strnlen(reinterpret_cast<const char*>(d + 7), kLayoutPathField - 1));
        // Empty files must not be queued: Place returns for them before CopyFile, so their entry
        // would never be popped and each later file would get the bytes of the one before it. When
        // Queue refuses a file, ahead stays false and CopyFile opens it.
        bool raw = p.flags & (kKindSectors2352 | kKindSectors2336);
        if ((p.kind == kPieceFile || p.kind == kPieceAssociated) && p.size > 0 && !raw)
            p.ahead = ahead_.Queue(p.path, p.size);
        return p;
    }

    // Hands `bytes` of the buffer to the sink (0: asks for the first one)
    // and takes the next buffer, cleared.
    int Ask(uint32_t bytes) {
        ImageSinkAnswer a = sink_.call(sink_.state, int32_t(bytes), block_);
        if (a.code) return int(a.code);
        if (!a.buffer) return Failed(1);
        // The sink may answer with another buffer each time, so no pointer into the old one may be
        // kept across this call.
        buf_ = a.buffer;
        fill_ = 0;
        // Much relies on this clearing: gaps, the tail of a last sector, files that shrank and the
        // unwritten head bytes of Mode 2 sectors are simply skipped over.
        memset(buf_, 0, size_t(perPiece_) * ss_);
        return 0;
    }
    // The bytes left in the buffer. Each advance is a whole number of sectors and a full buffer is
    // handed over at once, so there is room for at least one sector whenever a copy goes on.
    uint32_t Room() const { return perPiece_ * ss_ - fill_; }
    uint8_t* Cursor() { return buf_ + fill_; }
    // May replace the buffer, so Cursor has to be asked again after each call.
    int Advance(uint32_t bytes) {
        fill_ += bytes;
        return fill_ == perPiece_ * ss_ ? Ask(fill_) : 0;
    }
    // Only moves the fill mark, as the buffer is already zero. With 32 sectors per buffer and 30
    // filled, 5 zero sectors become 2, a hand-over, then 3.
    int ZeroSectors(uint64_t sectors) {
        while (sectors) {
            uint32_t n = std::min<uint64_t>(sectors, Room() / ss_);
            if (int r = Advance(n * ss_)) return r;
            sectors -= n;
        }
        return 0;
    }

    int Place(const Piece& p) {
        // A zero piece writes nothing itself; the gap up to the next piece's position becomes its
        // zeros.
        if (p.size == 0 || p.kind == kPieceZero) return 0;
        uint64_t skip = 0;
        if (p.position < placed_) {
            // Only the Apple map may lie over the first sectors of the track.
            if (!apple_ || p.kind != kPieceStored) return Failed(22);
            // If the map took 4 sectors in Mode 1 and a stored piece of 10 sectors begins at the
            // same place, the first 4 are dropped and 6 are copied, from 8,192 bytes into its
            // data.
            skip = (placed_ - p.position) / ss_;
            uint64_t all = (uint64_t(p.size) + ss_ - 1) / ss_;
            if (skip >= all) return 0;
            if (int r = CopyStored(layout_, p.stored + skip * ss_, all - skip)) return r;
            placed_ += (all - skip) * ss_;
            return 0;
        }
        if (p.position > placed_) {
            // In Mode 1, with 20,480 placed and a piece at 26,624, 3 zero sectors go out first.
            if (int r = ZeroSectors((p.position - placed_) / ss_)) return r;
            placed_ = p.position;
        }
        uint64_t sectors = 0;
        int r = 0;
        switch (p.kind) {
            case kPieceStored:
            case kPieceSecond: {
                int fd = p.kind == kPieceStored ? layout_ : second_;
                // A piece of the second file when no such file was given ends the run here.
                if (fd < 0) return Failed(22);
                sectors = (uint64_t(p.size) + ss_ - 1) / ss_;
                r = CopyStored(fd, p.stored, sectors);
                break;
            }
            case kPieceFile:
            case kPieceAssociated:
                r = CopyFile(p, &sectors);
                break;
            default:
                return Failed(22);
        }
        if (r) return r;
        // Moved by what the piece takes in the image, sector heads included, not by its source
        // size.
        placed_ += sectors * ss_;
        return 0;
    }

    // Copies whole sectors, so bytes that follow the piece's size in its last sector come along.
    // Where the file ends early, the rest stays zero.
    int CopyStored(int fd, uint64_t at, uint64_t sectors) {
        uint64_t left = sectors * ss_;
        while (left) {
            uint32_t n = uint32_t(std::min<uint64_t>(left, Room()));
            int64_t got = PreadFull(fd, Cursor(), n, at);
            if (got < 0) return Failed(3);
            at += n;
            left -= n;
            if (int r = Advance(n)) return r;
        }
        return 0;
    }

    int CopyFile(const Piece& p, uint64_t* sectorsOut) {
        if (p.ahead) {
            // Pieces are queued and placed in the same order, so the front entry belongs to this
            // piece. Waits until its read is finished.
            SourceReadAhead::Data d = ahead_.Front();
            if (d.ok) {
                FileBytes src{-1, d.bytes, d.size};
                int r = mode2_ ? CopyMode2(src, p, sectorsOut) : CopyMode1(src, p, sectorsOut);
                // Popped only after the copy, because the bytes are valid no longer than that.
                ahead_.PopFront();
                return r;
            }
            ahead_.PopFront();  // read it here, for the error it gives
        }
        FileBytes src{sources_.Open(p.path.c_str(), O_RDONLY)};
        if (src.fd < 0) {
            ErrParamSetDiskPath(p.path.c_str());
            return Failed(28);
        }
        // Read-ahead pays off for large files only; a small one is one read.
        if (p.size >= kSequentialHint) posix_fadvise(src.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        int r = mode2_ ? CopyMode2(src, p, sectorsOut) : CopyMode1(src, p, sectorsOut);
        close(src.fd);
        return r;
    }

    // Mode 1: a plain source byte for byte, straight into the buffer; a
    // raw-sector source gives the 2,048 data bytes of each of its sectors.
    int CopyMode1(FileBytes& src, const Piece& p, uint64_t* sectorsOut) {
        uint32_t unit = (p.flags & kKindSectors2352) ? 2352 : (p.flags & kKindSectors2336) ? 2336 : 0;
        if (!unit) {
            // A file of 5,000 bytes takes 3 sectors, or 6,144 bytes; the last 1,144 remain zero.
            uint64_t space = (uint64_t(p.size) + kIsoSectorSize - 1) / kIsoSectorSize * kIsoSectorSize;
            uint64_t fileLeft = p.size, left = space;
            *sectorsOut = space / kIsoSectorSize;
            if (sink_.copy && src.fd >= 0 && p.size >= kDirectCopyMin) {
                // The whole sectors straight to the sink, behind what the
                // buffer holds; the last part sector comes the usual way.
                if (fill_) {
                    // What the buffer holds belongs in front of this file, so it has to reach the
                    // sink before the direct copy does.
                    if (int r = Ask(fill_)) return r;
                }
                // Of 1,050,000 bytes, 512 sectors or 1,048,576 bytes go straight to the sink, and
                // 1,424 are left for the loop, which fills them up to one sector.
                uint64_t whole = uint64_t(p.size) / kIsoSectorSize * kIsoSectorSize;
                bool done = false;
                if (uint32_t code = sink_.copy(sink_.state, src.fd, 0, whole, &done, block_)) return int(code);
                // The direct copy does not move the source's offset, so it is set behind the
                // copied part. When the sink did not do the copy, the loop below takes the whole
                // file from its start.
                if (done && lseek(src.fd, off_t(whole), SEEK_SET) == off_t(whole)) {
                    fileLeft -= whole;
                    left -= whole;
                }
            }
            while (left) {
                uint32_t n = uint32_t(std::min<uint64_t>(left, Room()));
                // Held to the size in the layout, so a file that has grown since then cannot run
                // into the next piece.
                uint32_t want = uint32_t(std::min<uint64_t>(n, fileLeft));
                // A file that shrank leaves the rest zero (the buffer is clear).
                int64_t got = want ? src.Read(Cursor(), want) : 0;
                if (got < 0) return Failed(3);
                fileLeft = got < want ? 0 : fileLeft - want;
                left -= n;
                if (int r = Advance(n)) return r;
            }
            return 0;
        }
        // The data begins 8 bytes into a 2,336-byte sector, behind the subheader; a 2,352-byte
        // sector has 16 more bytes in front, which makes 24.
        uint32_t skip = unit == 2352 ? 24 : 8;
        uint64_t sectors = (uint64_t(p.size) + unit - 1) / unit;
        *sectorsOut = sectors;
        std::vector<uint8_t> chunk(size_t(kReadChunkSectors) * unit);
        for (uint64_t s = 0; s < sectors;) {
            uint32_t k = uint32_t(std::min<uint64_t>(sectors - s, kReadChunkSectors));
            // Cleared for each chunk, so that a short read gives zero sectors and not the data of
            // the chunk before.
            std::fill(chunk.begin(), chunk.end(), 0);
            if (src.Read(chunk.data(), size_t(k) * unit) < 0) return Failed(3);
            for (uint32_t j = 0; j < k; ++j, ++s) {
                memcpy(Cursor(), chunk.data() + size_t(j) * unit + skip, kIsoSectorSize);
                if (int r = Advance(kIsoSectorSize)) return r;
            }
        }
        return 0;
    }

    // Mode 2: every image sector gets its head and subheader; a plain
    // source gives 2,048 bytes (2,324 in Form 2) per sector, a 2,336-byte
    // source sits behind the first 16 bytes, a 2,352-byte source is whole.
    int CopyMode2(FileBytes& src, const Piece& p, uint64_t* sectorsOut) {
        bool raw2336 = p.flags & kKindSectors2336, raw2352 = p.flags & kKindSectors2352;
        uint32_t unit = raw2352 ? 2352 : raw2336 ? 2336 : (p.flags & 0x20) ? 2324 : kIsoSectorSize;
        // Space for a plain source is counted by 2,048 bytes even in Form 2. A file of 4,648 bytes
        // takes 3 sectors: its data fill two at 2,324 each, and the third carries zeros behind its
        // subheader.
        uint32_t spaceUnit = (raw2352 || raw2336) ? unit : kIsoSectorSize;
        uint64_t sectors = (uint64_t(p.size) + spaceUnit - 1) / spaceUnit;
        *sectorsOut = sectors;
        uint8_t submode = uint8_t(p.flags & 0xFF);
        std::vector<uint8_t> chunk(size_t(kReadChunkSectors) * unit);
        uint64_t fileLeft = p.size;
        for (uint64_t s = 0; s < sectors;) {
            uint32_t k = uint32_t(std::min<uint64_t>(sectors - s, kReadChunkSectors));
            std::fill(chunk.begin(), chunk.end(), 0);
            size_t want = size_t(std::min<uint64_t>(uint64_t(k) * unit, fileLeft));
            int64_t got = src.Read(chunk.data(), want);
            if (got < 0) return Failed(3);
            fileLeft = size_t(got) < want ? 0 : fileLeft - want;
            for (uint32_t j = 0; j < k; ++j, ++s) {
                uint8_t* out = Cursor();
                const uint8_t* in = chunk.data() + size_t(j) * unit;
                if (raw2352) {
                    memcpy(out, in, 2352);
                } else if (raw2336) {
                    // The first 16 bytes stay zero, as the buffer was cleared.
                    memcpy(out + 16, in, 2336);
                } else {
                    // The last sector of a plain file also gets the end-of-record and end-of-file
                    // bits. The submode is written twice because the subheader is stored in two
                    // copies.
                    uint8_t sm = s + 1 == sectors ? uint8_t(submode | kSubmodeEndOfRecord | kSubmodeEndOfFile) : submode;
                    out[18] = out[22] = sm;
                    memcpy(out + kMode2DataOffset, in, unit);
                }
                if (int r = Advance(kMode2SectorSize)) return r;
            }
        }
        return 0;
    }

    // The buffer's rest, the post-gap and the minimum track length.
    int Finish() {
        if (fill_) {
            if (int r = Ask(fill_)) return r;
        }
        uint64_t used = (placed_ - start_) / ss_;
        uint64_t total = used + kPostGapSectors;
        // At exactly kMinTrackSectors - kPostGapSectors used, both rules give the same length, so
        // there is no jump between them.
        if (used < kMinTrackSectors - kPostGapSectors) total = kMinTrackSectors;
        // The tail goes out in small steps, never more than the buffer holds: 150 sectors in Mode
        // 1 with room for 32 make ten calls of 15.
        uint32_t step = std::min(mode2_ ? 10u : 15u, perPiece_);
        for (uint64_t left = total - used; left;) {
            uint32_t k = uint32_t(std::min<uint64_t>(left, step));
            // Set anew in each round, because Ask clears the buffer. These sectors are written
            // from the buffer's start without Advance, as the fill mark is 0 throughout this loop.
            for (uint32_t j = 0; j < k && mode2_; ++j) buf_[j * ss_ + 18] = buf_[j * ss_ + 22] = kSubmodeData;
            if (int r = Ask(k * ss_)) return r;
            left -= k;
        }
        return apple_ ? SendApplePartitions() : 0;
    }

    // One 2,048-byte sector of Apple data: in Mode 2 with its head.
    int EmitSector(const uint8_t* data) {
        if (mode2_) IsoWrapMode2(data, kSubmodeData, Cursor());
        else memcpy(Cursor(), data, kIsoSectorSize);
        return Advance(ss_);
    }

    // Block 0 and the map entries, renumbered for the partitions' place
    // behind the track, as the first sectors of the track.
    int SendAppleMap() {
        // Must come before the map is copied, so that the copy holds the new places. A start too
        // large for 32 bits is held at the maximum and does not wrap.
        if (HfsRenumber(apple_, uint32_t(std::min<uint64_t>(appleFirst_, UINT32_MAX))) < 0) return Failed(22);
        std::vector<uint8_t> map(kBootCatalogBytes);
        size_t bytes = HfsCopyMapToImage(apple_, map.data(), map.size());
        for (size_t at = 0; at < bytes; at += kIsoSectorSize) {
            if (int r = EmitSector(map.data() + at)) return r;
            // Counts the map's sectors as placed, which is what lets Place see the overlap.
            placed_ += ss_;
        }
        return 0;
    }

    // Every selected partition, read in 512-byte blocks and rounded up to
    // whole sectors.
    int SendApplePartitions() {
        constexpr uint32_t kBlocksPerChunk = 64;
        // A full chunk of 64 blocks is exactly 16 sectors, so only a partition's last chunk needs
        // rounding up: 5 blocks, or 2,560 bytes, go out as 2 sectors with a zero tail.
        std::vector<uint8_t> chunk(size_t(kBlocksPerChunk) * kHfsBlockSize);
        int r = 0;
        for (int i = HfsNextPartition(apple_, 0); i >= 0 && !r; i = HfsNextPartition(apple_, i)) {
            const uint8_t* entry = HfsEntry(apple_, i);
            uint32_t start = HfsEntryStart(entry), count = HfsEntryDataCount(entry);
            bool hfs = HfsEntryTypeIs(entry, "APPLE_HFS");
            for (uint32_t done = 0; done < count && !r;) {
                uint32_t n = std::min(count - done, kBlocksPerChunk);
                std::fill(chunk.begin(), chunk.end(), 0);
                if (!HfsReadData(apple_, chunk.data(), start + done, n)) {
                    r = Failed(3);
                    break;
                }
                // The first eight bytes of such a partition go out as zeros; only this copy is
                // changed, not the source.
                if (hfs && done == 0) memset(chunk.data(), 0, 8);
                size_t bytes = (size_t(n) * kHfsBlockSize + kIsoSectorSize - 1) / kIsoSectorSize * kIsoSectorSize;
                for (size_t at = 0; at < bytes && !r; at += kIsoSectorSize) r = EmitSector(chunk.data() + at);
                done += n;
            }
        }
        // Made after a failure too, which is why the loops end through r and do not return.
        HfsReadData(apple_, nullptr, 0, 0);
        if (!r && fill_) r = Ask(fill_);
        return r;
    }

    bool mode2_;
    uint32_t ss_;
    ImageSink sink_;
    ImageYield yield_;
    ProgressBlock* block_;
    // Whole sectors per buffer; bytes that do not make up a sector are not used.
    uint32_t perPiece_ = 0;
    uint8_t* buf_ = nullptr;
    uint32_t fill_ = 0;
    // Byte positions in the track. Their difference is a whole number of sectors and gives Finish
    // the length used.
    uint64_t start_ = 0, placed_ = 0;
    // Null when there is no Apple source; the map, the partitions and the permitted overlap all
    // depend on it.
    HfsSource* apple_ = nullptr;
    uint64_t appleFirst_ = 0;
    int layout_ = -1, second_ = -1;
    SourceFolder sources_;
    SourceReadAhead ahead_;
};

int StreamWith(VcdContext* ctx, bool mode2, uint32_t marker, const char* layoutPath, const char* secondPath, uint32_t bufferSize,
               ImageSink sink, ImageYield yield, ProgressBlock* block, uint32_t* final) {
    // Popped again on success only, so after a failure the marker stays on the stack beneath any
    // code pushed later and tells which mode was running.
    VcdErrPush(marker);
    int r;
    uint32_t f;
    {
        Streamer s(ctx, mode2, bufferSize, sink, yield, block);
        r = s.Run(layoutPath, secondPath);
        f = s.End();  // the sink hears the end in every case
    }
    if (final) *final = f;
    if (r == 0) VcdErrPop();
    return r;
}

// The sink's closing code of the latest stream, kept because the mode functions return only the
// result of the run.
uint32_t g_lastFinal = 0;

}  // namespace

// Copies inside the kernel, without the buffer. There are three outcomes: done is true and 0
// returned; done is false and 0 returned, so the caller copies the bytes itself; or 107, when the
// callback cancels.
uint32_t VcdImageFileCopy(void* state, int fd, uint64_t at, uint64_t bytes, bool* done, ProgressBlock* block) {
    constexpr uint64_t kChunk = 64ull << 20;  // progress and cancel between chunks
    auto* s = static_cast<VcdImageFileSinkState*>(state);
    *done = false;
    off_t out = lseek(s->fd, 0, SEEK_CUR);
    if (out < 0) return 0;
    off_t in = off_t(at), end = out;
    uint32_t counted = 0;
    // Takes back the progress already shown, since the caller will count the same sectors again
    // when it copies them itself.
    auto undo = [&] {
        if (block) block->done -= counted;
        return 0u;
    };
    for (uint64_t left = bytes; left;) {
        // Both offsets given: neither descriptor moves, so a copy that stops
        // short leaves the image file to be written from `out` again.
        ssize_t n = copy_file_range(fd, &in, s->fd, &end, size_t(std::min(left, kChunk)), 0);
        // Covers an error, such as file systems that cannot do this copy, as well as a source that
        // ended early.
        if (n <= 0) return undo();
        left -= uint64_t(n);
        // With 2,048-byte sectors and full chunks, 150 MiB are reported at 64, 128 and 150 MiB,
        // adding 32,768, 32,768 and 11,264 sectors.
        if (block && (left == 0 || uint64_t(end - out) % kChunk == 0)) {
            uint32_t sectors = uint32_t(uint64_t(end - out) / s->sectorSize) - counted;
            block->done += sectors;
            counted += sectors;
            if (block->callback && block->callback(block) == 107) return 107;
        }
    }
    // The copy left the image file's offset where it was, so it is moved to the new end; the next
    // buffer is written from there.
    if (lseek(s->fd, end, SEEK_SET) != end) return undo();
    *done = true;
    return 0;
}

// A 65,536-byte buffer gives 32 sectors of 2,048 bytes, provided kPieceCap is no smaller. The
// result is 0 when not even one sector fits, which Run refuses.
uint32_t VcdPieceSectors(uint32_t bufferSize, uint32_t sectorSize) {
    return std::min(bufferSize, kPieceCap) / sectorSize;
}

int VcdStreamMode1(VcdContext* ctx, const char* layoutPath, const char* secondPath, uint32_t bufferSize,
                   ImageSink sink, ImageYield yield, ProgressBlock* block) {
    return StreamWith(ctx, false, kMarkMode1, layoutPath, secondPath, bufferSize, sink, yield, block, &g_lastFinal);
}

int VcdStreamMode2(VcdContext* ctx, const char* layoutPath, const char* secondPath, uint32_t bufferSize,
                   ImageSink sink, ImageYield yield, ProgressBlock* block) {
    return StreamWith(ctx, true, kMarkMode2, layoutPath, secondPath, bufferSize, sink, yield, block, &g_lastFinal);
}

int VcdStreamSelect(VcdContext* ctx, const char* layoutPath, const char* secondPath, uint32_t bufferSize,
                    ImageSink sink, ImageYield yield, ProgressBlock* block) {
    // The context is needed here to choose the mode, whereas the two mode functions also accept a
    // null one.
    if (ctx->space->flags == kSpaceMode2)
        return VcdStreamMode2(ctx, layoutPath, secondPath, bufferSize, sink, yield, block);
    return VcdStreamMode1(ctx, layoutPath, secondPath, bufferSize, sink, yield, block);
}

int VcdStreamImage(VcdContext* ctx, const char* layoutPath, const char* secondPath, uint32_t bufferSize,
                   ImageSink sink, ImageYield yield, ProgressBlock* block) {
    g_lastFinal = 0;
    int r = VcdStreamSelect(ctx, layoutPath, secondPath, bufferSize, sink, yield, block);
    // A failed run takes precedence; the sink's closing code is returned only when the run itself
    // gave 0.
    if (r != 0) return r;
    return int(g_lastFinal);
}

// The size says what is asked: 0 opens the file and gives the first buffer, a positive size writes
// that many bytes, and a negative one closes. One buffer serves throughout, as its bytes are
// written before the call returns.
ImageSinkAnswer VcdImageFileSink(void* state, int32_t size, ProgressBlock* block) {
    auto* s = static_cast<VcdImageFileSinkState*>(state);
    ImageSinkAnswer a;
    a.buffer = s->buffer;
    if (size == 0) {
        s->fd = OsOpenFile(s->path.c_str(), kOsReadWrite | kOsCreateAlways | kOsTruncate);
        if (s->fd < 0) {
            ErrParamSetFilePath(s->path.c_str());
            a.code = 108;
            return a;
        }
        // The callback's answer is not looked at here; a cancel takes effect from the first write
        // on.
        if (block && block->callback) block->callback(block);
        return a;
    }
    if (size > 0) {
        // A short write counts as a failure as well, for instance on a full disk.
        if (OsWriteFile(s->fd, s->buffer, size_t(size)) != size) {
            ErrParamSetFilePath(s->path.c_str());
            a.code = 109;
            return a;
        }
        if (block) {
            block->done += uint32_t(size) / s->sectorSize;
            if (block->callback && block->callback(block) == 107) a.code = 107;
        }
        return a;
    }
    if (s->fd >= 0) OsCloseFile(s->fd);
    // Reset so that a second closing call does nothing; after a failed open there is likewise
    // nothing to close.
    s->fd = -1;
    return a;
}

// Called before every piece, that is every small file: giving up the time
// slice each time cost more than copying the file, so it is given up once
// every few pieces.
int32_t VcdImageFileYield(ProgressBlock*) {
    constexpr uint32_t kPiecesPerYield = 32;
    static uint32_t calls = 0;
    if (++calls % kPiecesPerYield == 0) OsSleep(0);
    return 0;
}

SourceFolder::~SourceFolder() {
    if (fd_ >= 0) close(fd_);
}

// Keeps the folder of the last path open, so that neighbouring files are looked up by name without
// walking the whole path again. "/data/a/x.bin" gives the folder "/data/a" and the name "x.bin".
// Without a usable folder it answers AT_FDCWD and the full path, so the caller's own call succeeds
// or fails as usual.
int SourceFolder::Folder(const char* path, const char** name) {
    *name = path;
    const char* slash = strrchr(path, '/');
    if (!slash || slash[1] == 0) return AT_FDCWD;
    // For a file directly under the root the slash itself is the folder, hence length 1.
    size_t len = slash == path ? 1 : size_t(slash - path);
    if (fd_ < 0 || folder_.size() != len || memcmp(folder_.data(), path, len) != 0) {
        if (fd_ >= 0) close(fd_);
        folder_.assign(path, len);
        // O_PATH needs no read permission on the folder, just as a walk along the full path would
        // not.
        fd_ = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) folder_.clear();
    }
    if (fd_ < 0) return AT_FDCWD;
    *name = slash + 1;
    return fd_;
}

int SourceFolder::Open(const char* path, int flags) {
    const char* name;
    int at = Folder(path, &name);
    return openat(at, name, flags);
}

// The flags are 0, so symbolic links are followed as with a plain stat.
int SourceFolder::Stat(const char* path, struct stat* st) {
    const char* name;
    int at = Folder(path, &name);
    return fstatat(at, name, st, 0);
}

// One code for the whole process, kept until it is set again or cleared; the streamer here does
// not touch it.
void VcdImageTrackClear() { g_imageTrackCode = 0; }
uint32_t VcdImageTrackCode() { return g_imageTrackCode; }
void VcdImageTrackSetCode(uint32_t code) { g_imageTrackCode = code; }
