// The record file and its index file as the database opens them: the
// input is both files (a 32-bit length of the first in front). Every index
// is walked, a record is read, inserted and deleted.
#include <cstring>

#include "engine/image/btree.h"
#include "engine/image/btree_internal.h"
#include "engine/image/file_entry.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (BtreeInit(), true);
    (void)once;
    if (size < 4) return 0;
    uint32_t first = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    data += 4;
    size -= 4;
    if (first > size) first = uint32_t(size);
    fuzz::Clean();
    std::string rec = fuzz::AsFile(data, first, "records"), ix = fuzz::AsFile(data + first, size - first, "index");
    RecFile* f = RecFileOpen(rec.c_str());
    if (!f) return 0;
    if (RecFileRecordSize(f) == kFileEntrySize && BtreeOpenFile(ix.c_str(), f) == 0) {
        BtreeSelectFile(f);
        BtreeIndex* indexes[kVcdKeyCount] = {};
        bool all = true;
        for (int k = 0; k < kVcdKeyCount && all; ++k) {
            indexes[k] = BtreeOpenIndex(VcdKey(k).name, f, VcdKey(k).build);
            all = indexes[k] != nullptr;
        }
        if (all && BtreeCheckPages(f) == 0) {
            for (BtreeIndex* ix1 : indexes) {
                BtreeSelectIndex(ix1);
                uint8_t key[kBtreeMaxKey] = {};
                if (BtreeKeyOp(key, kBtreeSearch, 0) < -1) continue;
                for (int i = 0; i < 200 && BtreeStep(ix1, 1) == 1; ++i) RecFileRead(f, BtreeWalkRecord(ix1));
                BtreeStep(ix1, -300);
            }
            FileEntry e;
            strcpy(e.isoName, "FUZZ");
            FileEntryEncode(e, RecFileWriteBuffer(f));
            int64_t pos = RecFileInsert(f);
            if (pos > 0) RecFileDelete(f, uint32_t(pos), true);
        }
    }
    RecFileClose(f);
    return 0;
}
