// The project file as the main program reads it, into a document whose
// host is the tests' stand-in; a file that loads is stored and loaded again.
#include "app/shell/project_test_host.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::test::FakeHost host;
    orv::COrvProDoc doc(host);
    if (doc.Load(std::span<const uint8_t>(data, size)) == orv::ProjectLoadResult::Loaded) {
        std::vector<uint8_t> again = doc.Store();
        orv::COrvProDoc second(host);
        if (second.Load(again) != orv::ProjectLoadResult::Loaded) abort();  // what we write we read
    }
    return 0;
}
